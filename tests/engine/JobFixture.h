// The fixture of whole-job tests: one job run the way the host runs it (Initialize, Run,
// SetComplete(true); after a failure Abort with every step, then SetComplete(false)) against the
// platform stand-ins, so that a test states a job's outcome in a few lines.
//
// The world is the job runner's default one (tools/world/ZtWorld.h): job 1001, a full backup of
// application 2:35 on client "localhost", with a small folder tree "<folder>/data" as content, on
// a mount table of the test's own where "<folder>/data" is a file system of its own (device
// "/dev/sdb1", ext4) and "/" another. A test changes World() before RunJob: settings, failures
// (call point and nth), the poll at which the job manager asks the job to stop, extra arguments.
//
// After RunJob:
//   - the returned JobRun holds what the host saw (failedStep, error, abortError,
//     completeError) and what the job manager saw (events and pending causes, nextPhase,
//     completed, status, statusFor, workFinished);
//   - JobManagerSaw() gives the job manager's records as short lines, in the order they came;
//   - Snapshots() names the volumes whose snapshots exist, Deleted() those deleted (from the
//     run's snapshots, as CollectOutcome read them from the snapshot manager).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CsFileSystemSnapshotBackup.h"
#include "platform/core/FXFormat.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"
#include "tests/plugins/MountTableFixture.h"
#include "tools/world/SnapshottingBackup.h"
#include "tools/world/ZtHost.h"
#include "tools/world/ZtWorld.h"

class JobFixture : public StandInTest {
protected:
    typedef std::function<CsFileSystemSnapshotBackup*()> BackupMaker;

    void SetUp() override
    {
        StandInTest::SetUp();
        std::string error;
        ASSERT_TRUE(DefaultWorld(m_Folder.Path(), m_World, error)) << error;
        InjectMounts();
    }
    void TearDown() override
    {
        m_Mounts.reset();
        StandInTest::TearDown();
    }

    ZtWorld& World() { return m_World; }

    // Starts one case of a table afresh: every stand-in emptied and the log cleared, as the
    // set-up did before the first job, keeping the world and the test's mount table.
    void FreshCase()
    {
        CallPoints::Instance().Reset();
        m_Log->Clear();
        InjectMounts();
    }
    // The name tests knew FreshCase by.
    void ResetStandIns() { FreshCase(); }
    std::string DataVolume() const { return m_Folder.Path() + "/data"; }

    // Runs the world's job with the backup object `make` builds (the plain job driver when none
    // is given). The object is deleted when the job ends, as the host deletes it.
    JobRun RunJob(BackupMaker make = BackupMaker())
    {
        ApplyWorld(m_World);
        s_Make = make ? make : [] { return new CsFileSystemSnapshotBackup(); };
        JobRun run;
        run.world = m_World;
        RunHostJob(&JobFixture::Build, run);
        s_Make = BackupMaker();
        m_LastRun = run;
        return run;
    }

    // Runs the world's job with the backup object a library entry builds from the job's command
    // line, as the host gets it (the factory's C entry, ZtPYMSnapGetSnapshotBackup).
    JobRun RunJobThrough(ZtPYMSnapGetSnapshotBackup_t entry)
    {
        ApplyWorld(m_World);
        JobRun run;
        run.world = m_World;
        RunHostJob(entry, run);
        m_LastRun = run;
        return run;
    }

    // The job manager's records of the job, in order, one short line each:
    //   "major 0x39000001 [arg|arg]", "pending cause 0x3900011b", "phase params <text>",
    //   "update info", "level to full", "complete 1/1", "finished work".
    // Connections are left out.
    std::vector<std::string> JobManagerSaw() const
    {
        std::vector<std::string> lines;
        for (const ZTJMRecord& record : ZTJobManagerStore::Instance().Records()) {
            switch (record.what) {
            case ZTJMRecord::Event:
                lines.push_back(FXFormat("%s 0x%x", EventKind(record.kind), static_cast<unsigned int>(record.code)) +
                                Arguments(record.args));
                break;
            case ZTJMRecord::PendingCause:
                lines.push_back(FXFormat("pending cause 0x%x", static_cast<unsigned int>(record.code)) +
                                Arguments(record.args));
                break;
            case ZTJMRecord::PhaseParams:
                lines.push_back("phase params" + record.text);
                break;
            case ZTJMRecord::UpdateInfo:
                lines.push_back("update info");
                break;
            case ZTJMRecord::LevelToFull:
                lines.push_back("level to full");
                break;
            case ZTJMRecord::Complete:
                lines.push_back(FXFormat("complete %lld/%lld", record.numbers.at(0), record.numbers.at(1)));
                break;
            case ZTJMRecord::FinishedWork:
                lines.push_back("finished work");
                break;
            case ZTJMRecord::FilesToXfer:
                lines.push_back(FXFormat("files to transfer %lld", record.numbers.at(0)));
                break;
            case ZTJMRecord::MetadataCollectionOff:
                lines.push_back("metadata collection off");
                break;
            case ZTJMRecord::MiscOption:
                lines.push_back(FXFormat("option %d ", record.code) + record.text);
                break;
            case ZTJMRecord::Connect:
                break;
            }
        }
        return lines;
    }

    // The source volumes of the last job's snapshots that exist / that were deleted.
    std::vector<std::string> Snapshots() const { return Volumes(false); }
    std::vector<std::string> Deleted() const { return Volumes(true); }

private:
    static CsFileSystemSnapshotBackup* Build(int, char**) { return s_Make(); }

    void InjectMounts()
    {
        m_Mounts.reset();
        m_Mounts.reset(new MountTableFixture);
        m_Mounts->Add("/dev/sda1", "/", "ext4");
        m_Mounts->Add("/dev/sdb1", DataVolume(), "ext4");
    }

    static const char* EventKind(int kind)
    {
        static const char* const kKinds[] = {"info", "minor", "major", "critical"};
        return kind >= ZTJM_EVENT_INFO && kind <= ZTJM_EVENT_CRITICAL ? kKinds[kind] : "event";
    }

    static std::string Arguments(const std::vector<std::string>& args)
    {
        if (args.empty()) {
            return "";
        }
        std::string text = " [";
        for (size_t i = 0; i < args.size(); ++i) {
            text += (i ? "|" : "") + args[i];
        }
        return text + "]";
    }

    std::vector<std::string> Volumes(bool deleted) const
    {
        std::vector<std::string> volumes;
        for (const JobRun::Snapshot& snapshot : m_LastRun.snapshots) {
            if (snapshot.deleted == deleted) {
                volumes.push_back(snapshot.volume);
            }
        }
        return volumes;
    }

    static BackupMaker s_Make;

    TempDir m_Folder;
    ZtWorld m_World;
    JobRun m_LastRun;
    std::unique_ptr<MountTableFixture> m_Mounts;
};

inline JobFixture::BackupMaker JobFixture::s_Make;
