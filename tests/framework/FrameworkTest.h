// The fixture of the framework tests: emptied stand-ins, a captured log, a backup object whose
// members a test may reach, and a management server that knows one complete job:
//   instance "Instance001" on client "host1" (id 7), management server "cs1";
//   application 2:35, subclient "sc1" of type 29, instance 3 and default backup set 11, snapshot
//   engine 0x30, no data classifier, indexing version 1, not the default subclient;
//   job 1234, whose task does not follow mount points.
// The job results base of "host1" and the job-failed list live in folders of the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "context/ZTPYMSnapJobConfig.h"
#include "framework/CsFileSystemSnapshotBase.h"
#include "platform/jobmanager/EvTask.h"
#include "platform/index/StoreResults.h"
#include "platform/management/ZTManagementStore.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

// A backup object with its members in reach of the tests.
class TestBackup : public CsFileSystemSnapshotBase {
public:
    using CsFileSystemSnapshotBase::m_Event;
    using CsFileSystemSnapshotBase::m_pFilterFile;
    using CsFileSystemSnapshotBase::m_ptrJobBag;
    using CsFileSystemSnapshotBase::m_ptrPluginSequencer;
    using CsFileSystemSnapshotBase::m_ptrSnapBag;

    CsJobBag& Bag() { return *m_ptrJobBag; }
};

class FrameworkTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        StoreResults::SetBaseDirectory(m_FailedListBase.Path());
        m_ResultsBase = m_Results.Path() + "/base";
        FillManagementServer();
        m_Backup.reset(new TestBackup);
    }
    void TearDown() override
    {
        m_Backup.reset();
        StandInTest::TearDown();
    }

    void FillManagementServer()
    {
        ZTManagementStore& store = ZTManagementStore::Instance();
        store.PutInstallation(ZTInstallationRecord{"Instance001", std::string("host1"), std::string("cs1")});
        ZTClientRecord client;
        client.name = "host1";
        client.clientId = 7;
        client.virtualClient = false;
        client.jobResultsDirectory = m_ResultsBase;
        store.PutClient(client);
        store.PutAppType(ZTAppTypeRecord{29, "Unix File System"});
        store.PutAppInstance(ZTAppInstanceRecord{3, "DefaultInstanceName"});
        ZTBackupSetRecord set;
        set.backupSetId = 11;
        set.name = "defaultBackupSet";
        set.isDefault = true;
        store.PutBackupSet(set);
        ZTSubclientRecord subclient;
        subclient.tarnholdId = 2;
        subclient.appId = 35;
        subclient.clientId = 7;
        subclient.appTypeId = 29;
        subclient.instanceId = 3;
        subclient.backupSetId = 11;
        subclient.name = "sc1";
        subclient.isDefault = false;
        subclient.snapEngine = 0x30;
        subclient.snapProxyClientId = 0;
        subclient.useDCforBackup = false;
        subclient.indexingV2 = false;
        store.PutSubclient(subclient);
        store.SetTaskOption(1234, EVTASK_OPTION_FOLLOW_MOUNT_POINTS, 0);
    }

    // Runs the command-line step on the program name followed by `args`.
    CYqError Parse(const std::vector<std::string>& args)
    {
        m_Args.assign(1, "ZtPYMSnapBackup");
        m_Args.insert(m_Args.end(), args.begin(), args.end());
        m_Argv.clear();
        for (std::string& arg : m_Args) {
            m_Argv.push_back(&arg[0]);
        }
        m_Argv.push_back(nullptr);
        return m_Backup->ParseCommandlineArgs(static_cast<int>(m_Args.size()), m_Argv.data());
    }

    // The command line of an incremental job 1234 of application 2:35, with extra arguments.
    static std::vector<std::string> JobArgs(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"-a", "2:35", "-j", "1234", "-t", "2", "-jt", "s3cr3t-t0ken"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Command line and job objects; the test fails when either step does.
    void ConnectJob(const std::vector<std::string>& extra = {})
    {
        CYqError parsed = Parse(JobArgs(extra));
        ASSERT_FALSE(parsed.IsError()) << parsed.AsString();
        CYqError connected = m_Backup->InitializeJobObjects();
        ASSERT_FALSE(connected.IsError()) << connected.AsString();
    }

    // The value of a job-bag item as text: numbers in decimal, flags as "true"/"false", texts as
    // they are; "(unreadable)" when the key holds nothing.
    std::string Item(const char* key)
    {
        CsJobBag& bag = m_Backup->Bag();
        switch (bag.KindOf(key)) {
        case CBag::KindNumber: {
            long long number = 0;
            bag.CBag::Read(key, number);
            return std::to_string(number);
        }
        case CBag::KindFlag: {
            bool flag = false;
            bag.CBag::Read(key, flag);
            return flag ? "true" : "false";
        }
        case CBag::KindText: {
            std::string text;
            bag.CBag::Read(key, text);
            return text;
        }
        case CBag::KindAbsent:
            break;
        }
        return "(unreadable)";
    }

    TempDir m_Results;
    TempDir m_FailedListBase;
    std::string m_ResultsBase;
    std::unique_ptr<TestBackup> m_Backup;

private:
    std::vector<std::string> m_Args;
    std::vector<char*> m_Argv;
};
