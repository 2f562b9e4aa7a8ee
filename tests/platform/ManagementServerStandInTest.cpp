/*
 * Checks how ApplicationId, Subclient, ZTClient, ClientProperties, EvBkpTask,
 * IsUnixFsBackupSetType, shouldUseIndexingV2 and the installation focus objects answer from the
 * records held in ZTManagementStore. The fixture's FillApplication stores a client, an application
 * type, an instance and a backup set, then a subclient record for 2:35 that refers to each of them
 * by id; ApplicationId follows those ids to hand out the matching objects. Answers are 0 with the
 * value, ZTMGMT_NOT_FOUND for an absent record, ZTMGMT_PROPERTY_NOT_SET for an unset field, or a
 * code scripted with Calls().FailNth, where a scripted 0 reads as 1. Calls().Reset() empties every
 * store section.
 */
#include "platform/management/AppInstance.h"
#include "platform/management/AppType.h"
#include "platform/management/ApplicationId.h"
#include "platform/management/BackupSet.h"
#include "platform/management/ClientProperties.h"
#include "platform/management/IsUnixFsBackupSetType.h"
#include "platform/jobmanager/EvBkpTask.h"
#include "platform/management/Subclient.h"
#include "platform/management/ZTClient.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/management/ZTPI_ApplicationAgentBase.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/management/shouldUseIndexingV2.h"
#include "tests/StandInTest.h"

namespace {

class ManagementServerStandInTest : public StandInTest {
protected:
    // Application 2:35 on client "host1" (id 7), with its type, instance and backup set.
    void FillApplication()
    {
        ZTManagementStore& store = ZTManagementStore::Instance();
        ZTClientRecord client;
        client.name = "host1";
        client.clientId = 7;
        store.PutClient(client);
        store.PutAppType(ZTAppTypeRecord{29, "Unix File System"});
        store.PutAppInstance(ZTAppInstanceRecord{3, "DefaultInstanceName"});
        ZTBackupSetRecord set;
        set.backupSetId = 11;
        set.name = "defaultBackupSet";
        store.PutBackupSet(set);
        // The subclient record ties the others together: clientId 7, appTypeId 29, instanceId 3
        // and backupSetId 11 must match the ids stored above for ApplicationId to find them.
        ZTSubclientRecord record;
        record.tarnholdId = 2;
        record.appId = 35;
        record.clientId = 7;
        record.appTypeId = 29;
        record.instanceId = 3;
        record.backupSetId = 11;
        store.PutSubclient(record);
    }
};

TEST_F(ManagementServerStandInTest, ApplicationIdHandsOutTheObjectsItsRecordRefersTo)
{
    FillApplication();
    ApplicationId app(2, 35);
    ZTClient* client = app.getClient(NULL);
    AppType* type = app.getApplicationType(NULL);
    AppInstance* instance = app.getInstance(NULL);
    BackupSet* set = app.getBackupSet(NULL);
    ASSERT_NE(nullptr, client);
    ASSERT_NE(nullptr, type);
    ASSERT_NE(nullptr, instance);
    ASSERT_NE(nullptr, set);
    // Each getter keeps the object it found, so a repeat call gives the same pointer.
    EXPECT_EQ(client, app.getClient(NULL));
    EXPECT_EQ(set, app.getBackupSet(NULL));

    unsigned long clientId = 0;
    EXPECT_EQ(0, client->getClientId(clientId, NULL));
    EXPECT_EQ(7u, clientId);
    EXPECT_EQ(29, type->getAppTypeId());
    EXPECT_EQ(3u, instance->getInstanceId());
    EXPECT_EQ(11u, set->getBackupSetId());
    // The backup set does not say whether it is the default one.
    bool isDefault = true;
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, set->isDefaultBackupSet(isDefault, NULL));
    EXPECT_TRUE(isDefault);
}

TEST_F(ManagementServerStandInTest, AMissingReferenceOrAFailedCallAnswersNullAndALaterCallMayFindTheObject)
{
    FillApplication();
    // The subclient now points at instance 4, which the store does not hold yet.
    ZTManagementStore::Instance().UpdateSubclient(35, [](ZTSubclientRecord& r) { r.instanceId = 4; });
    ApplicationId app(2, 35);
    EXPECT_EQ(nullptr, app.getInstance(NULL));  // instance 4 is not in the store
    ZTManagementStore::Instance().PutAppInstance(ZTAppInstanceRecord{4, "second"});
    // A null answer is not kept: once instance 4 is stored, the same object finds it.
    EXPECT_NE(nullptr, app.getInstance(NULL));

    // Only the first getBackupSet call of this test fails, and the retry reaches the store.
    Calls().FailNth("ApplicationId::getBackupSet", 1);
    EXPECT_EQ(nullptr, app.getBackupSet(NULL));
    EXPECT_NE(nullptr, app.getBackupSet(NULL));

    ApplicationId otherDomain(3, 35);
    // Tarnhold 3 has no record for application 35, so none of the objects that record refers to is
    // handed out.
    EXPECT_EQ(nullptr, otherDomain.getClient(NULL));
    EXPECT_EQ(nullptr, otherDomain.getApplicationType(NULL));
}

// A caller tells an object that is not there from a store that did not answer by the reason the
// null answer leaves behind.
TEST_F(ManagementServerStandInTest, ANullAnswerLeavesItsReason)
{
    FillApplication();
    ZTManagementStore::Instance().PutSubclient([] {
        ZTSubclientRecord record;
        record.tarnholdId = 2;
        record.appId = 36;  // refers to no type, and to a client the store does not hold
        record.clientId = 8;
        return record;
    }());
    // Each row names one way a getter can answer and the last error it must leave: 0 with an
    // object, NOT_FOUND when the application or the object it refers to has no record,
    // PROPERTY_NOT_SET when the record refers to nothing, and -1 when a failure is scripted with
    // no code.
    const struct {
        const char* name;
        unsigned long appId;
        const char* failedPoint;  // the getter's call fails
        bool client;              // getClient, else getApplicationType
        bool object;
        long long reason;
    } cases[] = {
        {"an object", 35, nullptr, false, true, 0},
        {"no record of the application", 99, nullptr, false, false, ZTMGMT_NOT_FOUND},
        {"the record refers to none", 36, nullptr, false, false, ZTMGMT_PROPERTY_NOT_SET},
        {"the object referred to has no record", 36, nullptr, true, false, ZTMGMT_NOT_FOUND},
        {"the store did not answer", 35, "ApplicationId::getApplicationType", false, false, -1},
        {"the store did not answer the client", 35, "ApplicationId::getClient", true, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ApplicationId for each row keeps one row's held object or error from carrying
        // into the next.
        ApplicationId app(2, c.appId);
        if (c.failedPoint != nullptr) {
            // Failing call Count + 1 hits the next call at that point, however many calls earlier
            // rows made.
            Calls().FailNth(c.failedPoint, Calls().Count(c.failedPoint) + 1);
        }
        const bool answered = c.client ? app.getClient(NULL) != nullptr : app.getApplicationType(NULL) != nullptr;
        EXPECT_EQ(c.object, answered);
        EXPECT_EQ(c.reason, app.getLastError());
    }

    // The reason is that of the last getter: an answer clears it.
    ApplicationId app(2, 35);
    Calls().FailNth("ApplicationId::getBackupSet", Calls().Count("ApplicationId::getBackupSet") + 1,
                    CallFailure{0, "refused"});
    EXPECT_EQ(nullptr, app.getBackupSet(NULL));
    EXPECT_EQ(1, app.getLastError()) << "a failure scripted with 0 still reads as a failure";
    EXPECT_NE(nullptr, app.getBackupSet(NULL));
    EXPECT_EQ(0, app.getLastError());
}

TEST_F(ManagementServerStandInTest, TheUnixFileSystemTypeIsAnAnswerOrTheFailure)
{
    bool unixFs = false;
    // Any type other than ZT_APPTYPE_UNIX_FILE_SYSTEM, here 0, answers 0 with false.
    EXPECT_EQ(0, IsUnixFsBackupSetType(ZT_APPTYPE_UNIX_FILE_SYSTEM, unixFs));
    EXPECT_TRUE(unixFs);
    EXPECT_EQ(0, IsUnixFsBackupSetType(0, unixFs));
    EXPECT_FALSE(unixFs);

    unixFs = true;
    // Two calls at this point come first, so the third, the next one, returns 7 instead of an
    // answer.
    Calls().FailNth("IsUnixFsBackupSetType", 3, CallFailure{7, "refused"});
    EXPECT_EQ(7, IsUnixFsBackupSetType(ZT_APPTYPE_UNIX_FILE_SYSTEM, unixFs));
    EXPECT_TRUE(unixFs) << "the answer is left as it was";
}

TEST_F(ManagementServerStandInTest, SubclientJobOptionGettersAnswerSetNotSetOrTheInjectedCode)
{
    FillApplication();
    // The record from FillApplication leaves all five fields unset, so each getter answers
    // PROPERTY_NOT_SET and flag, name and number keep their values.
    Subclient subclient(2, 35);
    bool flag = true;
    std::string name = "untouched";
    unsigned long number = 99;
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, subclient.isDefaultSubclient(flag, NULL));
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, subclient.getName(name, NULL));
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, subclient.getSnapEngine(number, NULL));
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, subclient.getSnapProxy(number, NULL));
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, subclient.isUseDCforBackup(flag, NULL));
    EXPECT_TRUE(flag);
    EXPECT_EQ("untouched", name);
    EXPECT_EQ(99u, number);

    ZTManagementStore::Instance().UpdateSubclient(35, [](ZTSubclientRecord& r) {
        r.name = "sc1";
        r.isDefault = false;
        r.snapEngine = 0x30;
        r.snapProxyClientId = 8;
        r.useDCforBackup = false;
        r.lastBackupStartTime = 1700000000;
    });
    EXPECT_EQ(0, subclient.isDefaultSubclient(flag, NULL));
    EXPECT_FALSE(flag);
    EXPECT_EQ(0, subclient.getName(name, NULL));
    EXPECT_EQ("sc1", name);
    EXPECT_EQ(0, subclient.getSnapEngine(number, NULL));
    EXPECT_EQ(0x30u, number);
    EXPECT_EQ(0, subclient.getSnapProxy(number, NULL));
    EXPECT_EQ(8u, number);
    int start = 0;
    EXPECT_EQ(0, subclient.getLastBackupStartTime(start, NULL));
    EXPECT_EQ(1700000000, start);

    // getSnapEngine has been called twice, so its third call, the next one, answers 0x306 and
    // number keeps the 8 from getSnapProxy.
    Calls().FailNth("Subclient::getSnapEngine", 3, CallFailure{0x306, "db down"});
    EXPECT_EQ(0x306, subclient.getSnapEngine(number, NULL));
    EXPECT_EQ(8u, number);
    // No record for application 36 is stored in this test, so NOT_FOUND.
    Subclient unknown(2, 36);
    EXPECT_EQ(ZTMGMT_NOT_FOUND, unknown.getName(name, NULL));
}

TEST_F(ManagementServerStandInTest, ClientsAreFoundByNameOrIdAndKnowWhetherTheyAreVirtual)
{
    FillApplication();
    unsigned long id = 0;
    // Lookup by name is exact: "Host1" differs in case and is not found.
    EXPECT_EQ(0, ZTClient("host1", false, 0).getClientId(id, NULL));
    EXPECT_EQ(7u, id);
    EXPECT_EQ(ZTMGMT_NOT_FOUND, ZTClient("Host1", false, 0).getClientId(id, NULL));
    std::string name;
    EXPECT_EQ(0, ZTClient(7).getClientName(name, NULL));
    EXPECT_EQ("host1", name);
    // No client record has id 8.
    EXPECT_EQ(ZTMGMT_NOT_FOUND, ZTClient(8).lookup(NULL));

    bool isVirtual = true;
    // Client 7 exists, but its record never set virtualClient, so the answer is PROPERTY_NOT_SET;
    // id 8 has no record at all.
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, ClientProperties(7).isVirtualClient(isVirtual, NULL));
    EXPECT_EQ(ZTMGMT_NOT_FOUND, ClientProperties(8).isVirtualClient(isVirtual, NULL));
    // The stored record is copied, changed and put back, which replaces it.
    ZTClientRecord client = *ZTManagementStore::Instance().GetClient("host1");
    client.virtualClient = false;
    ZTManagementStore::Instance().PutClient(client);
    EXPECT_EQ(0, ClientProperties(7).isVirtualClient(isVirtual, NULL));
    EXPECT_FALSE(isVirtual);
}

TEST_F(ManagementServerStandInTest, TaskOptionsAndIndexingVersionBelongToTheirJobAndApplication)
{
    FillApplication();
    bool follow = true;
    // Task 1234 has no options yet, so it is not found.
    EXPECT_EQ(ZTMGMT_NOT_FOUND, EvBkpTask(1234, 0, NULL).getOptionBool(EVTASK_OPTION_FOLLOW_MOUNT_POINTS, follow, NULL));
    // Storing option 1 makes the task known, but the option asked for is still unset, so follow
    // keeps true.
    ZTManagementStore::Instance().SetTaskOption(1234, 1, 5);
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET,
              EvBkpTask(1234, 0, NULL).getOptionBool(EVTASK_OPTION_FOLLOW_MOUNT_POINTS, follow, NULL));
    EXPECT_TRUE(follow);
    // A stored 0 reads as false with the answer 0.
    ZTManagementStore::Instance().SetTaskOption(1234, EVTASK_OPTION_FOLLOW_MOUNT_POINTS, 0);
    EXPECT_EQ(0, EvBkpTask(1234, 0, NULL).getOptionBool(EVTASK_OPTION_FOLLOW_MOUNT_POINTS, follow, NULL));
    EXPECT_FALSE(follow);
    // Options belong to one task, and 1235 has none.
    EXPECT_EQ(ZTMGMT_NOT_FOUND, EvBkpTask(1235, 0, NULL).getOptionBool(EVTASK_OPTION_FOLLOW_MOUNT_POINTS, follow, NULL));

    bool v2 = false;
    // indexingV2 is unset for 2:35 until the update below.
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, shouldUseIndexingV2(2, 35, v2));
    ZTManagementStore::Instance().UpdateSubclient(35, [](ZTSubclientRecord& r) { r.indexingV2 = true; });
    EXPECT_EQ(0, shouldUseIndexingV2(2, 35, v2));
    EXPECT_TRUE(v2);
    v2 = false;
    // Tarnhold 3 has no application 35.
    EXPECT_EQ(ZTMGMT_NOT_FOUND, shouldUseIndexingV2(3, 35, v2));
    // The three calls above come first, so the fourth, the next one, fails; the scripted 0 comes
    // back as 1 and v2 stays false.
    Calls().FailNth("shouldUseIndexingV2", 4, CallFailure{0, "lost"});
    EXPECT_EQ(1, shouldUseIndexingV2(2, 35, v2));
    EXPECT_FALSE(v2);
}

TEST_F(ManagementServerStandInTest, InstallationObjectsAnswerForTheInstanceTheyAreFocusedOn)
{
    FillApplication();
    // The client record carries the job results directory that the agent reports for host1.
    ZTClientRecord client = *ZTManagementStore::Instance().GetClient("host1");
    client.jobResultsDirectory = std::string("/var/results");
    ZTManagementStore::Instance().PutClient(client);
    ZTManagementStore::Instance().PutInstallation(ZTInstallationRecord{"Instance001", std::string("host1"), std::string("cs1")});
    // Instance002 is stored with neither a client name nor a host name.
    ZTManagementStore::Instance().PutInstallation(ZTInstallationRecord{"Instance002", boost::none, boost::none});

    EXPECT_EQ("host1", ZTPI_Focus::getFocusClientName(true));
    ZTPI_ApplicationAgentBase agent(1);
    EXPECT_NE(0, agent.invalidZTPlatform());  // not focused yet
    EXPECT_EQ(ZTMGMT_NOT_FOUND, agent.getLastError());
    EXPECT_EQ(0, agent.setFocus("Instance001"));
    EXPECT_EQ(0, agent.invalidZTPlatform());
    // The host name comes from Instance001's record, and the results directory from host1's client
    // record.
    EXPECT_STREQ("cs1", agent.getTolvanerHostName());
    EXPECT_STREQ("/var/results", agent.getJobResultsDirectory("host1"));
    // host2 has no client record, so the answer is null with NOT_FOUND as the reason.
    EXPECT_EQ(nullptr, agent.getJobResultsDirectory("host2"));
    EXPECT_EQ(ZTMGMT_NOT_FOUND, agent.getLastError());

    ZTPI_Focus::setFocus("Instance002");
    // Focusing on Instance002, which names no client, gives an empty client name.
    EXPECT_EQ("", ZTPI_Focus::getFocusClientName(true));
    ZTPI_Frellick platform(nullptr);
    platform.setFocus("Instance002");
    EXPECT_EQ(0, platform.invalidZTPlatform());
    // Instance002 has no host name, so the answer is null and PROPERTY_NOT_SET is left as the
    // reason.
    EXPECT_EQ(nullptr, platform.getTolvanerHostName());
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, platform.getLastError());
    // The scripted code 0x57 becomes the platform object's last error when the lookup answers
    // null.
    Calls().FailNth("ZTPI_Frellick::getJobResultsDirectory", 3, CallFailure{0x57, "x"});
    EXPECT_EQ(nullptr, platform.getJobResultsDirectory("host1"));
    EXPECT_EQ(0x57, platform.getLastError());
}

TEST_F(ManagementServerStandInTest, ResetEmptiesEverySection)
{
    FillApplication();
    ZTManagementStore& store = ZTManagementStore::Instance();
    store.PutInstallation(ZTInstallationRecord{"Instance001", std::string("host1"), std::string("cs1")});
    store.SetTaskOption(1, 2, 3);
    // Reset clears installations, clients, types, instances, backup sets, subclients and task
    // options alike.
    Calls().Reset();
    EXPECT_FALSE(store.GetInstallation("Instance001"));
    EXPECT_FALSE(store.GetClient("host1"));
    EXPECT_FALSE(store.GetAppType(29));
    EXPECT_FALSE(store.GetAppInstance(3));
    EXPECT_FALSE(store.GetBackupSet(11));
    EXPECT_FALSE(store.GetSubclient(35));
    EXPECT_FALSE(store.HasTask(1));
}

}  // namespace
