// The typed entry: the class each mask builds, where it departs from the factory's construction
// from a mask (the EPIC and RAW kinds' own bits) and where it must not (every other mask).
#include <gtest/gtest.h>

#include <memory>
#include <typeindex>
#include <typeinfo>

#include "direct/CsFileSystemDirectSOLRReplicationBackup.h"
#include "direct/CsFileSystemDirectSnapshotBackup.h"
#include "direct/CsFileSystemEPICSnapshotBackup.h"
#include "direct/CsFileSystemRAWSnapshotBackup.h"
#include "direct/CsFileSystemSimpleSnapshotBackup.h"
#include "direct/ZtPYMSnapTypedEntry.h"
#include "engine/CsFileSystemSnapshotBackupFactory.h"
#include "tests/StandInTest.h"
#include "tests/content/NothrowAllocation.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

namespace {

class TypedEntryTest : public StandInTest {};

TEST_F(TypedEntryTest, EachMaskBuildsItsClassAndOnlyTheEpicAndRawBitsAloneLeaveTheFactorysChoice)
{
    const struct {
        unsigned int mask;
        std::type_index built;
        unsigned int type;        // the object's backup type value
        bool factoryBuildsItToo;  // the factory's construction from the mask gives the same class
        const char* logged;       // the entry's line for a class the factory does not build
    } cases[] = {
        {0x4000, typeid(CsFileSystemEPICSnapshotBackup), 0x2000, false,
         "Instantiating snapshot backup class type [0x4000] [CsFileSystemEPICSnapshotBackup]"},
        {0x800, typeid(CsFileSystemRAWSnapshotBackup), 0x800, false,
         "Instantiating snapshot backup class type [0x800] [CsFileSystemRAWSnapshotBackup]"},
        {0x13, typeid(CsFileSystemSimpleSnapshotBackup), 0x2000, true, nullptr},
        {0x1000000, typeid(CsFileSystemDirectSnapshotBackup), 0x1000000, true, nullptr},
        {0x4000000, typeid(CsFileSystemDirectSOLRReplicationBackup), 0x1000000, true, nullptr},
        // What the detection makes of the EPIC and RAW switches: the UNIX class, both ways.
        {0x4012, typeid(CsFileSystemUNIXSnapshotBackup), 0x2, true, nullptr},
        {0x812, typeid(CsFileSystemUNIXSnapshotBackup), 0x2, true, nullptr},
        // Another bit beside the kind's own is no longer the kind's mask: the plain job class.
        {0x4800, typeid(CsFileSystemSnapshotBackup), 0x10, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask);
        m_Log->Clear();
        std::unique_ptr<CsFileSystemSnapshotBackup> backup(ZtPYMSnapGetSnapshotBackupOfType(c.mask));
        ASSERT_NE(backup, nullptr);
        const CsFileSystemSnapshotBackup& built = *backup;
        EXPECT_EQ(std::type_index(typeid(built)), c.built) << typeid(built).name();
        EXPECT_EQ(backup->GetBackupType(), c.type);
        if (c.logged != nullptr) {
            EXPECT_EQ(1u, Lines(c.logged, LOG_INFO).size()) << c.logged;
        }

        CsFileSystemSnapshotBackupFactory factory;
        std::unique_ptr<CsFileSystemSnapshotBackup> fromFactory(factory.GetSnapshotBackup(c.mask));
        ASSERT_NE(fromFactory, nullptr);
        const CsFileSystemSnapshotBackup& factoryBuilt = *fromFactory;
        EXPECT_EQ(std::type_index(typeid(factoryBuilt)) == c.built, c.factoryBuildsItToo);
    }
}

TEST_F(TypedEntryTest, SaysWhyWhenTheEpicOrRawObjectCannotBeAllocated)
{
    const std::pair<unsigned int, const char*> cases[] = {
        {0x4000, "Failed to allocate the backup object of class [CsFileSystemEPICSnapshotBackup]."},
        {0x800, "Failed to allocate the backup object of class [CsFileSystemRAWSnapshotBackup]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        NothrowAllocation::FailNext(1);
        CsFileSystemSnapshotBackup* backup = ZtPYMSnapGetSnapshotBackupOfType(c.first);
        NothrowAllocation::Clear();
        EXPECT_EQ(backup, nullptr);
        delete backup;
        EXPECT_EQ(1u, Lines(c.second, LOG_ERROR).size());
    }
}

}  // namespace
