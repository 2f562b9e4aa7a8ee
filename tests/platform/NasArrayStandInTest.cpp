// The NAS array service, the client's status and host name, the mount-snapshot message and the
// NAS index sender, as the array jobs rely on them.
#include <gtest/gtest.h>

#include <functional>

#include "platform/index/CJobInfoIndexNasFs.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/management/NASSnapUtil.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/messages/IdxMetadataMountSnapInfo.h"
#include "tests/StandInTest.h"

class NasArrayStandInTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        // filer1 has control host filer1-ctl with id 41, no tunnel and client 7; filer2 has
        // control host id 50, is reached through filer1-ctl (41) and has client 8; each array has
        // its own password.
        NASSnapUtil::PutArray(NASArrayConfig{"filer1", "filer1-ctl", 41, "", 0, 7, "admin", "pw1"});
        NASSnapUtil::PutArray(NASArrayConfig{"filer2", "filer2-ctl", 50, "filer1-ctl", 41, 8, "admin", "pw2"});
    }
};

TEST_F(NasArrayStandInTest, LookupsFindTheArrayByClientHostNameOrControlHostAndCanFail)
{
    NASSnapUtil util;
    ASSERT_EQ(0, util.Initialize());
    struct Case {
        const char* name;
        std::function<int(_NASArrayInfo&)> lookup;
        int result;
        const char* array;
    };
    // Each row is one lookup with its expected answer and array name; a lookup by array id matches
    // either the control host name or the array name.
    const std::vector<Case> cases = {
        {"by client", [&](_NASArrayInfo& r) { return util.GetArrayNameAndCredentialsByClientId(8, r); }, 0, "filer2"},
        {"by unknown client", [&](_NASArrayInfo& r) { return util.GetArrayNameAndCredentialsByClientId(9, r); },
         NASSNAP_NOT_FOUND, ""},
        {"by control host name",
         [&](_NASArrayInfo& r) { return util.GetArrayNameAndCredentialsByArrayId("filer1-ctl", r); }, 0, "filer1"},
        {"by array name", [&](_NASArrayInfo& r) { return util.GetArrayNameAndCredentialsByArrayId("filer2", r); }, 0,
         "filer2"},
        {"by empty host name", [&](_NASArrayInfo& r) { return util.GetArrayNameAndCredentialsByArrayId("", r); },
         NASSNAP_NOT_FOUND, ""},
        {"by control host id",
         [&](_NASArrayInfo& r) { return util.GetArrayNameAndCredentialsByControlHostId(50, r); }, 0, "filer2"},
        {"by unknown control host id",
         [&](_NASArrayInfo& r) { return util.GetArrayNameAndCredentialsByControlHostId(0, r); }, NASSNAP_NOT_FOUND,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _NASArrayInfo record;
        // A leftover name is set first, so the NOT_FOUND rows check that a failed lookup empties
        // the record rather than leaving it as it was.
        record.strArrayName = "left over";
        EXPECT_EQ(c.result, c.lookup(record));
        EXPECT_EQ(c.array, record.strArrayName);
    }

    _NASArrayInfo record;
    // Control host id 50 is filer2's, and its record also carries the tunnel host and the client.
    ASSERT_EQ(0, util.GetArrayNameAndCredentialsByControlHostId(50, record));
    EXPECT_EQ("filer1-ctl", record.strTunnelHostName);
    EXPECT_EQ(41, record.nTunnelControlHostId);
    EXPECT_EQ(8, record.nClientId);
    EXPECT_EQ("pw2", record.strPassword);
    // The credentials are never part of what the journal shows.
    for (const CallRecord& call : Calls().Journal("NASSnapUtil::")) {
        EXPECT_EQ(std::string::npos, call.detail.find("pw")) << call.detail;
    }

    // The two client-id rows come first, so the third call, the next one, fails, and its scripted
    // 0 reads as 1.
    Calls().FailNth("NASSnapUtil::GetArrayNameAndCredentialsByClientId", 3, CallFailure{0, "down"});
    EXPECT_EQ(1, util.GetArrayNameAndCredentialsByClientId(7, record));
}

TEST_F(NasArrayStandInTest, NothingAnswersBeforeInitializeAndAFailedInitializeLoadsNothing)
{
    // The switch is set before any object exists; only its value at the time of Initialize counts.
    NASSnapUtil::SetMultiSite(true);
    NASSnapUtil notLoaded;
    _NASArrayInfo record;
    EXPECT_FALSE(notLoaded.IsMultiSiteEnabled());
    EXPECT_EQ(NASSNAP_NOT_INITIALIZED, notLoaded.GetArrayNameAndCredentialsByClientId(7, record));
    // Updates are refused as well before Initialize.
    EXPECT_EQ(NASSNAP_NOT_INITIALIZED, notLoaded.UpdateClientIdForControlHost(9, 41, "filer1"));

    // The first Initialize fails with 12 and leaves the object unloaded, so multi-site stays
    // false.
    Calls().FailNth("NASSnapUtil::Initialize", 1, CallFailure{12, "config"});
    NASSnapUtil failed;
    EXPECT_EQ(12, failed.Initialize());
    EXPECT_FALSE(failed.IsMultiSiteEnabled());

    NASSnapUtil loaded;
    EXPECT_EQ(0, loaded.Initialize());
    EXPECT_TRUE(loaded.IsMultiSiteEnabled());
    // The switch is what the object loaded: a later change is seen by the next object only.
    NASSnapUtil::SetMultiSite(false);
    EXPECT_TRUE(loaded.IsMultiSiteEnabled());
}

TEST_F(NasArrayStandInTest, EachCorrectionIsKeptAndChangesWhatTheLookupsAnswer)
{
    NASSnapUtil util;
    ASSERT_EQ(0, util.Initialize());
    // filer2's control host id is 50, not 41, so the pair matches no array and no correction is
    // recorded.
    EXPECT_EQ(NASSNAP_NOT_FOUND, util.UpdateClientIdForControlHost(9, 41, "filer2"));
    EXPECT_TRUE(NASSnapUtil::Corrections().empty());

    // This moves filer1 with control host 41 from client 7 to client 9.
    ASSERT_EQ(0, util.UpdateClientIdForControlHost(9, 41, "filer1"));

    const std::vector<NASClientIdCorrection> corrections = NASSnapUtil::Corrections();
    ASSERT_EQ(1u, corrections.size());
    EXPECT_EQ("filer1", corrections[0].arrayName);
    EXPECT_EQ(41, corrections[0].controlHostId);
    EXPECT_EQ(7, corrections[0].fromClientId);
    EXPECT_EQ(9u, corrections[0].toClientId);
    _NASArrayInfo record;
    // Lookups now answer only for the new client id.
    EXPECT_EQ(0, util.GetArrayNameAndCredentialsByClientId(9, record));
    EXPECT_EQ("filer1", record.strArrayName);
    EXPECT_EQ(NASSNAP_NOT_FOUND, util.GetArrayNameAndCredentialsByClientId(7, record));

    // Reset empties both the corrections and the arrays put in by SetUp.
    Calls().Reset();
    EXPECT_TRUE(NASSnapUtil::Corrections().empty());
    EXPECT_TRUE(NASSnapUtil::Arrays().empty());
}

TEST_F(NasArrayStandInTest, ClearingARecordEmptiesItsCredentials)
{
    NASSnapUtil util;
    ASSERT_EQ(0, util.Initialize());
    _NASArrayInfo record;
    ASSERT_EQ(0, util.GetArrayNameAndCredentialsByClientId(7, record));
    ASSERT_EQ("pw1", record.strPassword);
    // An alias is added so that Clear must empty the list too.
    record.aliases.push_back(AliasInterface{1, "10.0.0.1"});

    record.Clear();

    EXPECT_TRUE(record.strPassword.empty());
    EXPECT_TRUE(record.strUserName.empty());
    EXPECT_TRUE(record.strArrayName.empty());
    EXPECT_EQ(0, record.nControlHostId);
    EXPECT_TRUE(record.aliases.empty());
}

TEST_F(NasArrayStandInTest, AClientAnswersItsStatusBitsAndNetworkHostNameWhenSet)
{
    ZTClientRecord client;
    client.name = "old";
    client.clientId = 5;
    // Client 5 has both optional fields set; client 6 below leaves status and network host name
    // unset.
    client.status = ZTCLIENT_STATUS_DECONFIGURED;
    client.networkHostName = std::string("old.example");
    ZTManagementStore::Instance().PutClient(client);
    client.name = "bare";
    client.clientId = 6;
    client.status = boost::none;
    client.networkHostName = boost::none;
    ZTManagementStore::Instance().PutClient(client);

    unsigned long status = 99;
    std::string host = "untouched";
    EXPECT_EQ(0, ZTClient(5).getStatus(status, nullptr));
    EXPECT_EQ(ZTCLIENT_STATUS_DECONFIGURED, status);
    EXPECT_EQ(0, ZTClient(5).getNetworkHostName(host, nullptr));
    EXPECT_EQ("old.example", host);

    status = 99;
    host = "untouched";
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, ZTClient(6).getStatus(status, nullptr));
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, ZTClient(6).getNetworkHostName(host, nullptr));
    EXPECT_EQ(ZTMGMT_NOT_FOUND, ZTClient(4).getStatus(status, nullptr));
    // None of the three answers other than 0 touched status or host.
    EXPECT_EQ(99u, status);
    EXPECT_EQ("untouched", host);

    // The three getStatus calls above come first, so the fourth fails; the scripted 0 reads as 1
    // and status stays 99.
    Calls().FailNth("ZTClient::getStatus", 4, CallFailure{0, "down"});
    EXPECT_EQ(1, ZTClient(5).getStatus(status, nullptr));
    EXPECT_EQ(99u, status);
}

TEST_F(NasArrayStandInTest, TheMountSnapshotMessageCarriesItsPathsThroughSerialisation)
{
    IdxMetadata::MountSnapInfo written;
    // The second path holds & and <, so the round trip checks that the text form keeps such
    // characters unchanged.
    const std::vector<std::string> paths = {"/exports/a", "/exports/b & <c>"};
    ASSERT_EQ(0, written.setBackupPaths(paths));
    std::string text;
    ASSERT_EQ(0, written.serialize(text, false));

    IdxMetadata::MountSnapInfo read;
    ASSERT_EQ(0, read.deserialize(text));
    std::vector<std::string> back;
    ASSERT_EQ(0, read.getBackupPaths(back));
    EXPECT_EQ(paths, back);
    EXPECT_EQ(0x65, read.typeId1());
    EXPECT_EQ(0x34, read.typeId2());
    // The field is read only with its own tag and schema words.
    EXPECT_EQ(13, read.getstringlist(5, 1, back, 0x65487ab1, 0xc09a55));
}

TEST_F(NasArrayStandInTest, TheNasIndexSenderKeepsWhatItReceived)
{
    boost::shared_ptr<SMVolSnapInfo> record(new SMVolSnapInfo);
    SMVolumeInfo volume;
    volume.setSourcePath("/exports/a");
    record->addVolume(volume, true);
    CBackupPathInfoArray records;
    records.push_back(boost::shared_ptr<CBackupPathInfo>(new CBackupPathInfo("/exports/a", "/exports/a", "/exports/a")));
    // The setters below add the job settings that the recorded send is checked against.
    CJobInfoIndexNasFs sender(record, &records, 29, "1:2:3", "sw1");
    sender.SetTarnholdId(2);
    sender.SetAppId(35);
    sender.SetBackupLevel(4);
    sender.SetSkipCatalog(true);
    sender.SetJobStartTime(1700000000);
    sender.SetUseJobStartTimeForVersionGUID(true);

    // The previous job id 900 is recorded with hasPrevJobId set.
    ASSERT_FALSE(sender.SendBackupInfo(900).IsError());

    const std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    EXPECT_EQ("CJobInfoIndexNasFs", sends[0].sender);
    EXPECT_TRUE(sends[0].hasPrevJobId);
    EXPECT_EQ(900, sends[0].prevJobId);
    EXPECT_EQ(2u, sends[0].tarnholdId);
    EXPECT_EQ(35u, sends[0].appId);
    EXPECT_EQ(4, sends[0].backupLevel);
    EXPECT_TRUE(sends[0].skipCatalog);
    EXPECT_TRUE(sends[0].useJobStartTimeForVersionGUID);
    EXPECT_EQ(1u, sends[0].volSnapInfo.numOfVolumes());
    ASSERT_EQ(1u, sends[0].records.size());
    // Only SendBackupInfo is journalled under the sender's prefix, so the setters leave no call
    // records.
    EXPECT_EQ(std::vector<std::string>{"CJobInfoIndexNasFs::SendBackupInfo"}, Calls().Points("CJobInfoIndexNasFs::"));
}
