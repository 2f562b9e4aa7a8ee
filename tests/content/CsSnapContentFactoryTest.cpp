/*
 * Checks that the snapshot content factory turns each numeric content code into a list of a given
 * dynamic type and a type name, and logs that choice. Both the owning-pointer and raw-pointer
 * factory calls are checked on every code. A second test shows that an allocation failure ends in
 * an empty pointer.
 */
#include <typeinfo>

#include <gtest/gtest.h>

#include "ContentTest.h"
#include "NothrowAllocation.h"
#include "content/CsFileSystemUNIXCacheSnapContent.h"
#include "content/CsFileSystemUNIXSnapContent.h"
#include "content/CsNASShareSnapContent.h"
#include "content/CsSnapContentFactory.h"

namespace {

// TearDown clears pending allocation failures before the base teardown, so an unused FailNext
// cannot fail an allocation in a later test.
class CsSnapContentFactoryTest : public ContentTest {
protected:
    void TearDown() override
    {
        NothrowAllocation::Clear();
        ContentTest::TearDown();
    }
};

TEST_F(CsSnapContentFactoryTest, CodeToClassTable)
{
    // Each row gives a code, the dynamic type expected from the factory, the name expected from
    // GetSnapContentTypeA, and whether the unknown-class line must be logged. Rows such as
    // 0x200000 name a specific class but expect the base CsSnapContent and the unknown line, so a
    // known name does not imply a dedicated class.
    struct Case {
        unsigned int code;
        const std::type_info& type;
        const char* name;
        bool unknown;
    } cases[] = {
        {0x800000, typeid(CsNASShareSnapContent), "CsNASShareSnapContent", false},
        {0x400000, typeid(CsFileSystemUNIXCacheSnapContent), "CsFileSystemUNIXCacheSnapContent", false},
        {0x200000, typeid(CsSnapContent), "CsDDBSnapContent", true},
        {0x100000, typeid(CsSnapContent), "CsVSSWriterSnapContent", true},
        {0x80000, typeid(CsFileSystemUNIXSnapContent), "CsFileSystemUNIXSnapContent", false},
        {0x40000, typeid(CsSnapContent), "CsActiveDirectorySnapContent", true},
        {0x20000, typeid(CsSnapContent), "CsSnapContent", false},
        {0x10000, typeid(CsFileSystemUNIXSnapContent), "CsFileSystemUNIXSnapContent", false},
        {0x1000, typeid(CsSnapContent), "CsMeditechSnapContent", true},
        {0x10, typeid(CsFileSystemUNIXSnapContent), "CsFileSystemUNIXSnapContent", false},
        {0x2, typeid(CsFileSystemUNIXSnapContent), "CsFileSystemUNIXSnapContent", false},
        {0x1, typeid(CsFileSystemUNIXSnapContent), "CsFileSystemUNIXSnapContent", false},
        {0x4, typeid(CsSnapContent), "CsSnapContent", true},
        {0x30, typeid(CsSnapContent), "CsSnapContent", true},
        {0, typeid(CsSnapContent), "CsSnapContent", true},
        {0x80000000, typeid(CsSnapContent), "CsSnapContent", true},
    };
    for (const Case& c : cases) {
        // Clearing per code keeps the Contains checks below from matching lines logged for an
        // earlier code.
        m_Log->Clear();
        CsSnapContentFactory factory;
        CsSnapContentPtr list = factory.GetSnapContentObjAuto(c.code);
        ASSERT_TRUE(list);
        const CsSnapContent& made = *list;
        EXPECT_EQ(c.type, typeid(made)) << std::hex << c.code;
        EXPECT_STREQ(c.name, factory.GetSnapContentTypeA(c.code));
        char line[160];
        // The code is printed as int and as hex. For 0x80000000 the int cast gives a negative
        // decimal on two's-complement targets, and the expected line must match that.
        snprintf(line, sizeof(line), "Instantiating snapshot content class type [%d 0x%x] [%s]", static_cast<int>(c.code),
                 c.code, c.name);
        EXPECT_TRUE(m_Log->Contains(line, LOG_INFO)) << line;
        EXPECT_EQ(c.unknown, m_Log->Contains("Unknown content class type [", LOG_INFO)) << std::hex << c.code;
        // Every new list starts empty, with only the apply-filters option set.
        EXPECT_TRUE(list->IsEmpty());
        EXPECT_EQ(static_cast<unsigned int>(CSSNAP_CONTENT_OPTION_APPLY_FILTERS), list->GetOptions());

        // GetSnapContentObj hands back a pointer that the caller owns, so unique_ptr frees it each
        // iteration. It must build the same dynamic type as the Auto variant.
        std::unique_ptr<CsSnapContent> owned(factory.GetSnapContentObj(c.code));
        ASSERT_TRUE(owned);
        const CsSnapContent& ownedObject = *owned;
        EXPECT_EQ(c.type, typeid(ownedObject));
    }
}

TEST_F(CsSnapContentFactoryTest, FailedAllocationGivesAnEmptyPointer)
{
    CsSnapContentFactory factory;
    // The next nothrow allocation fails, and the Auto call must then return a null pointer.
    NothrowAllocation::FailNext(1);
    EXPECT_FALSE(factory.GetSnapContentObjAuto(0x10));
}

}  // namespace
