/*
 * Checks InitializeJobObjects, which fills the job bag with two connected clients (none with
 * "-njm") and the application id, type, instance, subclient, backup set and an open job-failed
 * list. It also records items such as the host name, client id and application type id.
 * HeldObjects turns the bag's pointers into a bit mask, so one comparison tells which objects
 * exist after success or after a failure. Failures are injected at named call points through
 * Calls(), with each row starting from FreshCase so its first call is the one that fails.
 * ConnectJob, Parse, JobArgs and Item come from the base fixture.
 */
#include "platform/management/AppType.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/management/ZTPI_Focus.h"
#include "tests/framework/FrameworkTest.h"

namespace {

namespace key = ZTPYMSnapJobConfig;

class JobObjectsTest : public FrameworkTest {
protected:
    // What the job bag holds, one bit per object.
    enum Held {
        BkpClient = 1 << 0,
        CtrlClient = 1 << 1,
        AppId = 1 << 2,
        AppTypeObj = 1 << 3,
        Instance = 1 << 4,
        SubclientObj = 1 << 5,
        BackupSetObj = 1 << 6,
        FailedList = 1 << 7,
        // All eight bits together: (1 << 8) - 1 = 255.
        Everything = (1 << 8) - 1,
    };
    int HeldObjects()
    {
        CsJobBag& bag = m_Backup->Bag();
        // Each non-null pointer sets its bit; for example, a bag holding only the backup client
        // and the application id gives 1 | 4 = 5.
        return (bag.m_ptrBkpJobClient ? BkpClient : 0) | (bag.m_ptrJobCtrlClient ? CtrlClient : 0) |
               (bag.m_ptrApplicationId ? AppId : 0) | (bag.m_pAppType ? AppTypeObj : 0) |
               (bag.m_pInstance ? Instance : 0) | (bag.m_pSubclient ? SubclientObj : 0) |
               (bag.m_pBackupSet ? BackupSetObj : 0) | (bag.m_pJobResults ? FailedList : 0);
    }
};

TEST_F(JobObjectsTest, ConnectsBothClientsAndOpensEveryManagementObject)
{
    ConnectJob();
    CsJobBag& bag = m_Backup->Bag();
    EXPECT_EQ(Everything, HeldObjects());
    EXPECT_TRUE(bag.m_ptrBkpJobClient->IsConnected());
    EXPECT_TRUE(bag.m_ptrJobCtrlClient->IsConnected());
    // Items read back as strings: numbers in decimal, flags as "true" or "false".
    EXPECT_EQ("cs1", Item(key::idJobInfoTolvaneName));
    EXPECT_EQ("7", Item(key::idJobInfoClientID));
    EXPECT_EQ("29", Item(key::idJobInfoAppTypeID));
    EXPECT_EQ("true", Item(key::idJobOptionDefaultBackupSet));
    EXPECT_EQ(35u, bag.m_pSubclient->getAppId());
    EXPECT_TRUE(bag.m_pJobResults->IsOpen());

    std::vector<ZTJMRecord> connects = ZTJobManagerStore::Instance().Records(ZTJMRecord::Connect);
    // One connect record for each client, both carrying the same host, job 1234 and numbers {1, 4,
    // 0}.
    ASSERT_EQ(2u, connects.size());
    for (const ZTJMRecord& connect : connects) {
        EXPECT_EQ("cs1", connect.text);
        EXPECT_EQ(1234, connect.jobId);
        EXPECT_EQ((std::vector<long long>{1, 4, 0}), connect.numbers);
    }
    // The connection journals name the token only masked.
    for (const CallRecord& call : Calls().Journal()) {
        EXPECT_EQ(std::string::npos, call.detail.find("s3cr3t")) << call.point;
    }
}

TEST_F(JobObjectsTest, OfflineModeConnectsNothingAndStillOpensTheManagementObjects)
{
    ConnectJob({"-njm"});
    // Offline, only the two client bits are missing.
    EXPECT_EQ(Everything & ~(BkpClient | CtrlClient), HeldObjects());
    EXPECT_EQ(0u, Calls().Count("ZTBkpJobClient::init"));
    EXPECT_EQ(0u, Calls().Count("ZTJobCtrlClient::Init2"));
    EXPECT_TRUE(ZTJobManagerStore::Instance().Records(ZTJMRecord::Connect).empty());
    EXPECT_EQ("7", Item(key::idJobInfoClientID));
}

TEST_F(JobObjectsTest, WithoutJobIdOrTokenNothingIsAsked)
{
    // Each row lacks a usable job id or token, so the step returns before any ZTPI_ query and the
    // bag stays empty.
    const std::vector<std::vector<std::string>> cases = {
        {"-a", "2:35", "-jt", "tok", "-njm"},
        {"-a", "2:35", "-j", "1234", "-njm"},
        {"-a", "2:35", "-j", "0x10", "-jt", "tok"},  // reads as job 0
    };
    for (const auto& args : cases) {
        m_Backup.reset(new TestBackup);
        // The journal is cleared so the ZTPI_ check sees only this row's calls.
        Calls().ClearJournal();
        ASSERT_FALSE(Parse(args).IsError());
        CYqError result = m_Backup->InitializeJobObjects();
        EXPECT_TRUE(Says(result, "Parameters not initialized.")) << result.AsString();
        EXPECT_TRUE(Calls().Points("ZTPI_").empty());
        EXPECT_EQ(0, HeldObjects());
    }
}

struct FailureCase {
    const char* point;
    const char* message;
    int held;  // what the job bag holds afterwards
};

TEST_F(JobObjectsTest, AFailedQueryStopsTheStepAndKeepsWhatCameBefore)
{
    // 1 | 2 | 4 = 7: both clients and the application id.
    const int objectsAfterClients = BkpClient | CtrlClient | AppId;
    const std::vector<FailureCase> cases = {
        {"ZTPI_PlatformBase::invalidZTPlatform", "Error obtaining Tolvaner hostname.", 0},
        {"ZTPI_PlatformBase::getTolvanerHostName", "Error obtaining Tolvaner hostname.", 0},
        // A client that did not connect is not kept.
        {"ZTBkpJobClient::init", "Failed to initialize job object.", 0},
        {"ZTJobCtrlClient::Init2", "Failed to initialize job control object.", BkpClient},
        {"ZTPI_Focus::getFocusClientName", "Failed to get client id from name [].", BkpClient | CtrlClient},
        {"ZTClient::getClientId", "Failed to get client id from name [host1].", BkpClient | CtrlClient},
        {"ApplicationId::getApplicationType", "Failed to get application type.", objectsAfterClients},
        // The type object exists, but an id of 0 names no type and would reach the next phase.
        {"AppType::getAppTypeId", "Failed to get application type id.", objectsAfterClients | AppTypeObj},
        {"ApplicationId::getInstance", "Failed to get app instance object.", objectsAfterClients | AppTypeObj},
        {"ApplicationId::getSubclient",
         "Failed to get subclient object. : Services down on Client and/or Tolvane, lost network connectivity to "
         "Tolvane, Out of process memory, handles or corrupted install.",
         objectsAfterClients | AppTypeObj | Instance},
        {"ApplicationId::getBackupSet",
         "Failed to get generic backup set handle. : Services down on Client and/or Tolvane, lost network "
         "connectivity to Tolvane, Out of process memory, handles or corrupted install.",
         objectsAfterClients | AppTypeObj | Instance | SubclientObj},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.point);
        FreshCase();
        ASSERT_FALSE(Parse(JobArgs()).IsError());
        Calls().FailNth(c.point, 1);
        CYqError result = m_Backup->InitializeJobObjects();
        ASSERT_TRUE(result.IsError());
        // Every failure carries int code 1, and its first frame holds the step's own message.
        EXPECT_TRUE(FXErrorUtil::IsInt(result, 1));
        EXPECT_EQ(c.message, result.Details()->m_Frames.front().message);
        EXPECT_EQ(c.held, HeldObjects());
    }
}

TEST_F(JobObjectsTest, AnUnknownPlatformInstanceOrManagementServerFailsBeforeAnyConnection)
{
    // Neither the unknown instance nor the known one set as focus gets past the host-name lookup,
    // and no client init is reached.
    ZTManagementStore::Instance().PutInstallation(ZTInstallationRecord{"Instance001", std::string("host1"), boost::none});
    ASSERT_FALSE(Parse(JobArgs({"-vm", "Instance009"})).IsError());
    EXPECT_TRUE(Says(m_Backup->InitializeJobObjects(), "Error obtaining Tolvaner hostname."));
    ZTPI_Focus::setFocus("Instance001");
    EXPECT_TRUE(Says(m_Backup->InitializeJobObjects(), "Error obtaining Tolvaner hostname."));
    EXPECT_EQ(0u, Calls().Count("ZTBkpJobClient::init"));
}

TEST_F(JobObjectsTest, ObjectsAlreadyInTheBagAreKeptAndTheBackupSetIsFetchedAgain)
{
    ConnectJob();
    CsJobBag& bag = m_Backup->Bag();
    // The first run's objects are saved so the second run can be checked for keeping the same
    // ones.
    boost::shared_ptr<ApplicationId> application = bag.m_ptrApplicationId;
    AppType* type = bag.m_pAppType;
    Subclient* subclient = bag.m_pSubclient;
    StoreResults* firstList = bag.m_pJobResults;
    ASSERT_NE(nullptr, firstList);
    Calls().ClearJournal();

    ASSERT_FALSE(m_Backup->InitializeJobObjects().IsError());
    EXPECT_EQ(application, bag.m_ptrApplicationId);
    EXPECT_EQ(type, bag.m_pAppType);
    EXPECT_EQ(subclient, bag.m_pSubclient);
    // On the second run the only ApplicationId call is getBackupSet.
    EXPECT_EQ((std::vector<std::string>{"ApplicationId::getBackupSet"}), Calls().Points("ApplicationId::"));
    EXPECT_EQ(2u, Calls().Count("AppType::getAppTypeId"));  // the type id is stored again
    EXPECT_TRUE(bag.m_pJobResults->IsOpen());
}

TEST_F(JobObjectsTest, TheDefaultBackupSetFlagIsFalseWhenTheQueryFails)
{
    Calls().FailNth("BackupSet::isDefaultBackupSet", 1);
    ConnectJob();
    EXPECT_EQ("false", Item(key::idJobOptionDefaultBackupSet));
}

TEST_F(JobObjectsTest, AJobFailedListThatCannotBeOpenedFailsTheStep)
{
    // The injected failure carries EACCES, which the step's result keeps under its own message.
    Calls().FailNth("StoreResults::openFile", 1, CallFailure{EACCES, "denied"});
    ASSERT_FALSE(Parse(JobArgs()).IsError());
    CYqError result = m_Backup->InitializeJobObjects();
    ASSERT_TRUE(result.IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, EACCES)) << result.AsString();
    EXPECT_TRUE(Says(result, "Failed to open the job-failed list")) << result.AsString();
}

}  // namespace
