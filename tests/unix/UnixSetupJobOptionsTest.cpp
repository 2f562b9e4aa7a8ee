// Set-up of UNIX jobs: the job objects with the mount table and the NAS-client check, and the
// options the UNIX class decides on its own.
#include <unistd.h>

#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/jobmanager/EvTask.h"
#include "platform/management/FileReplicationBackupSet.h"
#include "platform/os/MarkerFile.h"
#include "tests/unix/UnixSetupTest.h"

namespace {

class UnixJobObjectsTest : public UnixSetupTest {};

TEST_F(UnixJobObjectsTest, KeepsTheMountTableAndReportsWhyItCouldNotBeRead)
{
    Folder("vol", true);
    CYqError connected = Connect();
    ASSERT_FALSE(connected.IsError()) << connected.AsString();
    // One mounted folder gives exactly one kept mount detail after Connect.
    EXPECT_EQ(m_Unix->m_MountDetails.size(), 1u);

    m_Unix.reset(new TestUNIXBackup);
    // The first Connect made the first GetMountDetails call, so FailNth with 2 fails the one made
    // by the new object. The reason appears both in the returned error and in m_strErrorMessage.
    Calls().FailNth("GetMountDetails", 2, CallFailure{1, "mount table unreadable"});
    CYqError failed = Connect();
    ASSERT_TRUE(failed.IsError());
    EXPECT_TRUE(Says(failed, "Failed to read mount information: mount table unreadable")) << failed.AsString();
    EXPECT_EQ(m_Unix->m_strErrorMessage, "Failed to read mount information: mount table unreadable");
}

struct NasClientCase {
    const char* name;
    long long appTypeId;
    boost::optional<bool> nasClient;
    boost::optional<bool> nonNDMPClient;
    // Only the platform type values with bit 0x2 set (2 and 3 here) count as having Spoolward.
    long long platformType;  // installed roles; 0x2 is the Spoolward
    bool expectNasClient;
    const char* expectError;  // nullptr: success
};

TEST_F(UnixJobObjectsTest, ChecksNasClientsOfUnixFileSystemSetsOnly)
{
    // A NAS or non-NDMP client with Spoolward becomes a NAS client. Without Spoolward (type 1) it
    // fails with a message. Application type 30 is not checked at all: isNASClient is never called
    // and m_bNasClient stays false, even with both roles set.
    const NasClientCase cases[] = {
        {"plain client", 29, boost::none, boost::none, 0, false, nullptr},
        {"NAS client with Spoolward", 29, true, boost::none, 2, true, nullptr},
        {"non-NDMP client with Spoolward", 29, false, true, 3, true, nullptr},
        {"NAS client without Spoolward", 29, true, boost::none, 1, true,
         "Spoolward is not installed on the proxy. Please select a proxy with Spoolward installed."},
        {"NAS client of another application type", 30, true, true, 0, false, nullptr},
    };
    for (const NasClientCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        ZTManagementStore& store = ZTManagementStore::Instance();
        // Application type 30 is stored so the subclient can be switched to a type other than 29.
        store.PutAppType(ZTAppTypeRecord{30, "Other"});
        store.UpdateSubclient(35, [&](ZTSubclientRecord& r) { r.appTypeId = c.appTypeId; });
        // The client of host1 is rewritten with this case's roles, and a none leaves that role
        // unset.
        ZTClientRecord client = *store.GetClient("host1");
        client.nasClient = c.nasClient;
        client.nonNDMPClient = c.nonNDMPClient;
        store.PutClient(client);
        ZTConfigStore::Instance().SetNumber("Installation", "nPlatformType", c.platformType);

        CYqError result = Connect();
        EXPECT_EQ(m_Unix->m_bNasClient, c.expectNasClient);
        if (c.expectError == nullptr) {
            EXPECT_FALSE(result.IsError()) << result.AsString();
        } else {
            EXPECT_TRUE(Says(result, c.expectError)) << result.AsString();
        }
        if (c.appTypeId != 29) {
            EXPECT_EQ(Calls().Count("ZTClient::isNASClient"), 0u);
        }
    }
}

// A NAS client whose check was skipped would snapshot without its array-to-client check: only a
// client or role that is not there makes a non-NAS client, and a value the store does not give
// fails the step with the reason.
TEST_F(UnixJobObjectsTest, TheNasClientCheckFailsWhenItsValuesCannotBeRead)
{
    const struct {
        const char* name;
        const char* failedPoint;  // nullptr: nothing fails
        bool nasClient;           // the client's NAS role; else its non-NDMP role is set false
        bool clientKnown;         // the subclient's client is in the store
        const char* expectError;  // nullptr: success, a non-NAS client
        // Set when only the call on this key of the point should fail, rather than its first call.
        const char* detail;       // the failed call's detail, when it is not the point's first call
    } cases[] = {
        // Read as its default 0, the type would be no UNIX file-system set: no check at all.
        {"the application type unreadable", "CBag::Read", true, true,
         "Failed to read the application type of the job [JobInfoAppTypeID]", ZTPYMSnapJobConfig::idJobInfoAppTypeID},
        {"the backup-set type refused", "IsUnixFsBackupSetType", true, true,
         "Failed to tell whether application type [29] is a UNIX file-system backup set, status [5]", nullptr},
        {"the client record refused", "ApplicationId::getClient", true, true,
         "Failed to read the client record of the job, status [5]", nullptr},
        {"the NAS role refused", "ZTClient::isNASClient", true, true,
         "Failed to read whether the job's client is a NAS client, status [5]", nullptr},
        {"the non-NDMP role refused", "ZTClient::isNonNDMPClient", false, true,
         "Failed to read whether the job's client is a NAS client without NDMP, status [5]", nullptr},
        {"no client record", nullptr, true, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        ZTManagementStore& store = ZTManagementStore::Instance();
        ZTClientRecord client = *store.GetClient("host1");
        client.nasClient = c.nasClient;
        if (!c.nasClient) {
            client.nonNDMPClient = false;
        }
        store.PutClient(client);
        if (!c.clientKnown) {
            // Client id 99 is not in the store, so no client record is found. That is the one case
            // that ends as a non-NAS client without an error.
            store.UpdateSubclient(35, [](ZTSubclientRecord& r) { r.clientId = 99ul; });
        }
        // Platform type 2 includes Spoolward, so any error here comes only from the failing read.
        ZTConfigStore::Instance().SetNumber("Installation", "nPlatformType", 2);
        // With a detail, only the matching call fails. Otherwise FailNth fails the point's first
        // call.
        if (c.detail != nullptr) {
            Calls().FailWhere(c.failedPoint, c.detail, CallFailure{5, "management database unavailable"});
        } else if (c.failedPoint != nullptr) {
            Calls().FailNth(c.failedPoint, 1, CallFailure{5, "management database unavailable"});
        }

        CYqError result = Connect();
        // In every case, whether it fails or not, the object is left as a non-NAS client.
        EXPECT_FALSE(m_Unix->m_bNasClient);
        if (c.expectError == nullptr) {
            EXPECT_FALSE(result.IsError()) << result.AsString();
            EXPECT_TRUE(m_Log->Contains("Could not get client info, assuming non-NAS client", LOG_INFO));
            continue;
        }
        ASSERT_TRUE(result.IsError());
        EXPECT_TRUE(Says(result, c.expectError)) << result.AsString();
        // Each failure gives its own reason and also says the NAS-client check cannot be made.
        EXPECT_TRUE(Says(result, "the NAS-client check cannot be made")) << result.AsString();
        // For the bag read, the message also keeps the bag's own reason, not only the step's
        // wording.
        if (c.detail != nullptr) {
            EXPECT_TRUE(Says(result, "management database unavailable")) << "the bag's reason stays: "
                                                                          << result.AsString();
        }
    }
}

class UnixJobOptionsTest : public UnixSetupTest {
protected:
    // Job objects and options for a subclient changed by `change`.
    CYqError Options(const std::function<void(ZTSubclientRecord&)>& change)
    {
        // The subclient is changed before Connect so the job objects see the change. A failed
        // Connect is returned as is, and options are not retrieved.
        ZTManagementStore::Instance().UpdateSubclient(35, change);
        CYqError connected = Connect();
        if (connected.IsError()) {
            return connected;
        }
        return m_Unix->RetrieveJobOptions();
    }
};

struct ProviderCase {
    const char* name;
    unsigned long engine;
    unsigned long repSetId;
    // With repSetId 0 no set is used.
    boost::optional<unsigned long> repSetFlags;  // none: the set is not known
    bool expectSoftwareProvider;
    const char* expectError;
};

TEST_F(UnixJobOptionsTest, DecidesTheSoftwareProviderFromReplicationSetAndEngine)
{
    // Engine 0x30 uses the software provider with set flags 0, and not with 0x800000. Engine 1
    // uses it whatever the set says. Set 6 is never registered, so its options cannot be read and
    // the step fails.
    const ProviderCase cases[] = {
        {"no replication set", 0x30, 0, boost::none, false, nullptr},
        {"replication set with provider", 0x30, 5, 0ul, true, nullptr},
        {"replication set without provider", 0x30, 5, 0x800000ul, false, nullptr},
        {"native engine overrides the set", 1, 5, 0x800000ul, true, nullptr},
        {"native engine without a set", 1, 0, boost::none, true, nullptr},
        {"unknown replication set", 0x30, 6, boost::none, false, "Get RepSet options failed"},
    };
    for (const ProviderCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        // Flags are registered only when given, which keeps set 6 unknown to the lookup.
        if (c.repSetFlags) {
            FileReplicationBackupSet::SetReplicationOptionFlags(c.repSetId, *c.repSetFlags);
        }
        CYqError result = Options([&](ZTSubclientRecord& r) {
            r.snapEngine = c.engine;
            r.ddrRepSetId = c.repSetId;
        });
        if (c.expectError != nullptr) {
            EXPECT_TRUE(Says(result, c.expectError)) << result.AsString();
            continue;
        }
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(m_Unix->Bag().IsUseSoftwareProvider(), c.expectSoftwareProvider);
        // The UNIX class writes neither a filter file nor a change-journal file.
        EXPECT_FALSE(m_Unix->Bag().IsCreateFilterFile());
        EXPECT_FALSE(m_Unix->Bag().IsCreateChangeJournalInfoFile());
    }
}

TEST_F(UnixJobOptionsTest, FailsWhenTheReplicationSetCannotBeAskedFor)
{
    // The repset id read fails on its first call. The error names client id 7 and subclient sc1
    // from the set-up data.
    Calls().FailNth("Subclient::getDDRRepSetId", 1, CallFailure{5, "database down"});
    CYqError result = Options([](ZTSubclientRecord&) {});
    EXPECT_TRUE(Says(result, "FAILED to get repset id for client (id:7): sc1")) << result.AsString();
}

struct FollowMountCase {
    const char* name;
    bool indexingV2;
    bool blockLevel;
    bool expectFollow;
    const char* expectLine;
};

TEST_F(UnixJobOptionsTest, TurnsFollowMountPointsOffWhereNestedMountsCannotBeBackedUp)
{
    const FollowMountCase cases[] = {
        {"indexing v1", false, false, false, "NOT supported in V1 indexing"},
        {"block level", true, true, false, "NOT supported for Block Level Backup"},
        {"v2 file level", true, false, true, nullptr},
    };
    for (const FollowMountCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        // Following mount points is asked for on task 1234 in every case. It is turned off with a
        // log line for v1 indexing and for block level, and kept only for a v2 file-level job.
        ZTManagementStore::Instance().SetTaskOption(1234, EVTASK_OPTION_FOLLOW_MOUNT_POINTS, 1);
        m_Unix->SetBlockLevelFromFactory(c.blockLevel);
        CYqError result = Options([&](ZTSubclientRecord& r) { r.indexingV2 = c.indexingV2; });
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_EQ(m_Unix->Bag().IsFollowMountPoints(), c.expectFollow);
        if (c.expectLine != nullptr) {
            EXPECT_TRUE(m_Log->Contains(c.expectLine, LOG_INFO));
        }
    }
}

struct MetadataCase {
    const char* name;
    boost::optional<long> subclientFlag;
    boost::optional<long long> setting;  // "nBlockLevelCollectMetaData"
    bool expectMetadata;
    const char* expectLine;
};

TEST_F(UnixJobOptionsTest, CollectsBlockLevelMetadataFromSubclientOrSetting)
{
    // Subclient flag 1 enables collection. With the flag 0 or absent, the setting decides: 1
    // enables and 0 disables, each with its own log line. With neither, collection is off.
    const MetadataCase cases[] = {
        {"neither", boost::none, boost::none, false, "BlockLevel backup Meta data Collection is Not Enabled."},
        {"subclient flag", 1L, boost::none, true, "BlockLevel backup Meta data Collection is Enabled."},
        {"setting on", 0L, 1LL, true,
         "Registry key [FileSystemAgent/nBlockLevelCollectMetaData] exists with value 1, enabling"},
        {"setting off", 0L, 0LL, false,
         "Registry key [FileSystemAgent/nBlockLevelCollectMetaData] exists with value 0, disabling"},
    };
    for (const MetadataCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        if (c.setting) {
            ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nBlockLevelCollectMetaData", *c.setting);
        }
        // The log is cleared so the expected line must come from this case's retrieval.
        m_Log->Clear();
        m_Unix->SetBlockLevelFromFactory(true);
        CYqError result = Options([&](ZTSubclientRecord& r) { r.enableMetadataBackup = c.subclientFlag; });
        ASSERT_FALSE(result.IsError()) << result.AsString();
        EXPECT_TRUE(m_Unix->Bag().IsBackupBlkLevel());
        // The member and the bag key must agree on the decision.
        EXPECT_EQ(m_Unix->m_bBlockLevelMetadata, c.expectMetadata);
        EXPECT_EQ(m_Unix->Bag().IsBackupBlkLevelMetadataCollected(), c.expectMetadata);
        EXPECT_TRUE(m_Log->Contains(c.expectLine, LOG_INFO));
    }
}

// The block-level plugin joins the job, and configures the library's metadata collection, by
// these keys, while the next phase is told by the object's own values: a key left unwritten
// would let the job succeed without the work the next phase is told of.
TEST_F(UnixJobOptionsTest, ABlockLevelOptionThatCannotBeKeptFailsTheOptions)
{
    const struct {
        const char* key;
        const char* error;
    } cases[] = {
        {ZTPYMSnapJobConfig::idJobOptionBackupBlkLevel, "Failed to keep the block-level option of the job"},
        {ZTPYMSnapJobConfig::idJobOptionBackupBlkLevelMetadataCollected,
         "Failed to keep the block-level metadata option of the job"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        FreshCase();
        m_Unix->SetBlockLevelFromFactory(true);
        // The metadata flag is on so that the metadata key is also written.
        ZTManagementStore::Instance().UpdateSubclient(35, [](ZTSubclientRecord& r) { r.enableMetadataBackup = 1L; });
        CYqError connected = Connect();
        ASSERT_FALSE(connected.IsError()) << connected.AsString();
        // The failure is set after Connect, so only the write of this key during
        // RetrieveJobOptions fails.
        Calls().FailWhere("CBag::Write", c.key, CallFailure{12, "no memory"});
        CYqError result = m_Unix->RetrieveJobOptions();
        EXPECT_TRUE(Says(result, c.error)) << result.AsString();
        EXPECT_TRUE(Says(result, "no memory")) << result.AsString();
    }
}

TEST_F(UnixJobOptionsTest, FileLevelJobsLeaveTheBlockLevelKeysAlone)
{
    // Even with the setting and the subclient flag both on, a file-level job keeps block level and
    // metadata off. It never asks the subclient for its metadata flag.
    ZTConfigStore::Instance().SetNumber("FileSystemAgent", "nBlockLevelCollectMetaData", 1);
    CYqError result = Options([](ZTSubclientRecord& r) { r.enableMetadataBackup = 1L; });
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_FALSE(m_Unix->Bag().IsBackupBlkLevel());
    EXPECT_FALSE(m_Unix->m_bBlockLevelMetadata);
    EXPECT_EQ(Calls().Count("Subclient::getEnableMetadataBackup"), 0u);
}

TEST_F(UnixJobOptionsTest, HonoursTheCloneEngineMarkerOnlyAsATrustedRegularFile)
{
    TempDir markers;
    // Markers are looked for in this temporary folder, given together with the test's effective
    // user id.
    MarkerFile::SetLocation(markers.Path(), geteuid());
    const std::string marker = markers.Path() + "/UseCloneEngineType";

    ASSERT_FALSE(Options([](ZTSubclientRecord&) {}).IsError());
    // With no marker present, the clone engine is not forced.
    EXPECT_FALSE(m_Unix->m_bUseCloneEngineOnly);

    const std::string target = markers.Path() + "/elsewhere";
    Touch(target);
    // A symbolic link to a regular file under the marker's name is ignored, even though it
    // resolves to a file.
    ASSERT_EQ(symlink(target.c_str(), marker.c_str()), 0);
    ASSERT_FALSE(m_Unix->RetrieveJobOptions().IsError());
    EXPECT_FALSE(m_Unix->m_bUseCloneEngineOnly) << "a link to a file is no marker";

    unlink(marker.c_str());
    // RetrieveJobOptions reads the marker again on each call. Replacing the link with a regular
    // file turns the option on and logs it.
    Touch(marker);
    ASSERT_FALSE(m_Unix->RetrieveJobOptions().IsError());
    EXPECT_TRUE(m_Unix->m_bUseCloneEngineOnly);
    EXPECT_TRUE(m_Log->Contains("UseCloneEngineOnly:YES", LOG_INFO));
}

}  // namespace
