// The block-level fixture library is test material for the block-level plugin; these tests pin
// down what the plugin's tests read from it.
#include "platform/os/CYqLibrary.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/blocklevel/ZtDeviceConfigHandler.h"
#include "tests/StandInTest.h"
#include "tests/platform/BlkLvlBaseDir.h"

namespace {

// SetUp loads the fixture copy from this test's own base directory and resolves the entry symbol.
// Each test therefore starts with m_Entry ready and the journal already holding the Load and
// GetAddress calls.
class BlkLvlFixtureTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        ASSERT_FALSE(m_Library.Load(m_Base.LibraryPath(), true).IsError());
        void* address = nullptr;
        ASSERT_FALSE(m_Library.GetAddress(ZT_BLKLVL_ENTRY_SYMBOL, address).IsError());
        m_Entry = reinterpret_cast<GetBlockDeviceConfigHandler_t>(address);
    }

    BlkLvlBaseDir m_Base;
    // With false, the destructor leaves the file mapped, as UnloadsOnDestructionOnlyWhenAskedTo in
    // the library tests shows.
    CYqLibrary m_Library{false};  // a library that has handed out its handler stays loaded
    GetBlockDeviceConfigHandler_t m_Entry = nullptr;
};

TEST_F(BlkLvlFixtureTest, RecordsEveryCallWithItsVolumes)
{
    // The -j value needs more than 32 bits. In the journal, the value after -jt is replaced by
    // eight asterisks, while every other argument appears as given.
    std::vector<std::string> args{"-j", "4294967301", "-jt", "secret-token", "-a", "2:7"};
    ZtDeviceConfigHandler* handler = m_Entry(&args);
    ASSERT_NE(nullptr, handler);
    EXPECT_FALSE(handler->WriteConfig(true, true).IsError());

    SMVolBlock data;
    data.volume = "/data";
    data.device = "/dev/sdb1";
    data.fsType = "ext4";
    data.mountOptions = "rw";
    data.appTypeId = 29;
    data.appId = 4294967303LL;
    data.tarnholdId = 2;
    // A default SMVolBlock goes second. Its journal entry shows empty text fields and -1 for each
    // numeric field.
    std::vector<SMVolBlock> volumes{data, SMVolBlock()};
    handler->SetFullRanInCurrCycle(true);
    EXPECT_FALSE(handler->ExecutePrePostSnapTask(volumes, 16, 2, 48, true).IsError());

    std::vector<CallRecord> journal = Calls().Journal("");
    ASSERT_EQ(5u, journal.size());  // Load, GetAddress, then the three calls of the library
    EXPECT_EQ("GetBlockDeviceConfigHandler", journal[2].point);
    EXPECT_EQ("-j 4294967301 -jt ******** -a 2:7", journal[2].detail);
    EXPECT_EQ("metadata=1 writeNow=1", journal[3].detail);
    EXPECT_EQ("post=1 extentMB=16 backupType=2 engine=48 fullRan=1 volumes=2 "
              "[/data|/dev/sdb1|ext4|rw|29|4294967303|2] [||||-1|-1|-1]",
              journal[4].detail);
}

// The entry returns the same pointer on every call, and no handler destructor is recorded, so
// callers share one handler and do not delete it.
TEST_F(BlkLvlFixtureTest, HandsEveryCallerTheOneHandlerItOwns)
{
    std::vector<std::string> args;
    ZtDeviceConfigHandler* first = m_Entry(&args);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, m_Entry(&args));
    EXPECT_EQ(0u, Calls().Count("ZtDeviceConfigHandler::~ZtDeviceConfigHandler"));
}

TEST_F(BlkLvlFixtureTest, FailsAsToldWithErrnoStyleErrors)
{
    std::vector<std::string> args;
    ZtDeviceConfigHandler* handler = m_Entry(&args);
    ASSERT_NE(nullptr, handler);
    // Scripted failures come back as errno-style errors that carry the given code and message.
    // Only the first ExecutePrePostSnapTask fails; the second call succeeds.
    Calls().FailNth("ZtDeviceConfigHandler::WriteConfig", 1, CallFailure{5, "cannot write"});
    Calls().FailNth("ZtDeviceConfigHandler::ExecutePrePostSnapTask", 1, CallFailure{16, "volume in two subclients"});
    std::vector<SMVolBlock> volumes;
    EXPECT_TRUE(FXErrorUtil::IsErrNo(handler->WriteConfig(false, true), 5));
    CYqError busy = handler->ExecutePrePostSnapTask(volumes, 4, 1, 48, false);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(busy, 16));
    EXPECT_NE(std::string::npos, busy.AsString().find("volume in two subclients"));
    EXPECT_FALSE(handler->ExecutePrePostSnapTask(volumes, 4, 1, 48, false).IsError());

    // Scripting the entry's second call makes it return null. The first call of this test is the
    // one above.
    Calls().FailNth(ZT_BLKLVL_ENTRY_SYMBOL, 2);
    EXPECT_EQ(nullptr, m_Entry(&args));
}

}  // namespace
