// The fixture of the framework tests: emptied stand-ins, a captured log, a backup object whose
// members a test may reach, and the stand-ins filled from a world (tools/world/ZtWorld.h) that
// differs from the default one only as FrameworkWorld says:
//   instance "Instance001" on client "host1" (id 7), management server "cs1";
//   application 2:35, subclient "sc1" of type 29, instance 3 and default backup set 11, snapshot
//   engine 0x30, no data classifier, indexing version 1, not the default subclient, no content;
//   job 1234, whose task does not follow mount points.
// The job results base of "host1" and the job-failed list live in folders of the test; the index
// has no root. A test that needs another world changes World() and calls FillManagementServer();
// a table test starts each case with FreshCase().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "context/ZTPYMSnapJobConfig.h"
#include "framework/CsFileSystemSnapshotBase.h"
#include "platform/index/StoreResults.h"
#include "platform/jobmanager/EvTask.h"
#include "platform/management/ZTManagementStore.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tools/world/ZtWorld.h"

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
        m_ResultsBase = m_Results.Path() + "/base";
        m_World = FrameworkWorld(m_ResultsBase);
        FillManagementServer();
        m_Backup.reset(new TestBackup);
    }
    void TearDown() override
    {
        m_Backup.reset();
        StandInTest::TearDown();
    }

    // The job of the framework tests: what differs from the default world.
    static ZtWorld FrameworkWorld(const std::string& resultsBase)
    {
        ZtWorld world;
        world.jobId = 1234;
        world.backupLevel = 2;
        world.jobToken = "s3cr3t-t0ken";
        world.clientName = "host1";
        world.clientId = 7;
        world.managementHost = "cs1";
        world.resultsBase = resultsBase;
        world.instanceId = 3;
        world.subclientName = "sc1";
        world.snapEngine = 0x30;
        world.indexingV2 = false;
        return world;
    }

    ZtWorld& World() { return m_World; }

    // Puts the fixture's world into the stand-ins (after a reset, or after the test changed
    // World()), with the job-failed lists in the test's folder.
    void FillManagementServer()
    {
        ApplyWorldRecords(m_World);
        StoreResults::SetBaseDirectory(m_FailedListBase.Path());
    }

    // Starts one case of a table afresh: every stand-in emptied, the log cleared, the world put
    // back and a new backup object.
    virtual void FreshCase()
    {
        Calls().Reset();
        m_Log->Clear();
        FillManagementServer();
        m_Backup.reset(new TestBackup);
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
    ZtWorld m_World;
    std::unique_ptr<TestBackup> m_Backup;

private:
    std::vector<std::string> m_Args;
    std::vector<char*> m_Argv;
};
