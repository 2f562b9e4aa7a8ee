// The fixture of the snapshot-layer tests: emptied stand-ins, a captured log, and a backup object
// whose steps a test can watch (each call noted in order), fail with a scripted error, or answer
// with success without running them. A job is set straight into the bags: job 1234 of client 7,
// application 35 of type 29, instance 3, Tarnhold 2, an incremental backup on engine 0x20.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content/CsSnapContent.h"
#include "context/ZTPYMSnapInfo.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "engine/CsFileSystemSnapshotBackup.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/StandInTest.h"

// Each overridden step goes through Watch, so a test can read the order of calls in m_Calls, make
// a step return a set error through Fail, or make it answer success without running by adding its
// name to m_Stubbed. Any other step runs the CsFileSystemSnapshot code.
// EnumerateSubClientProperties is the exception: its body only answers success, so its base code
// never runs here. The two using lines lift the bags into public view, so the fixture and the
// tests can read and write them directly.
class WatchedBackup : public CsFileSystemSnapshotBackup {
public:
    using CsFileSystemSnapshotBase::m_ptrJobBag;
    using CsFileSystemSnapshotBase::m_ptrSnapBag;

    // Holds one entry per call, in order, even for calls that were failed or stubbed. The class
    // itself never clears it.
    std::vector<std::string> m_Calls;
    // A failure is checked before m_Stubbed and is never removed, so each later call of that step
    // returns the same error.
    std::map<std::string, CYqError> m_Failures;  // step name -> the error it returns
    std::set<std::string> m_Stubbed;             // steps that only answer success

    CYqError ReserveArchiveFiles() override
    {
        return Watch("ReserveArchiveFiles", [this] { return CsFileSystemSnapshot::ReserveArchiveFiles(); });
    }
    CYqError SetVolumeSnapshotParameters(SMVolSnapInfo& record) override
    {
        return Watch("SetVolumeSnapshotParameters",
                     [this, &record] { return CsFileSystemSnapshot::SetVolumeSnapshotParameters(record); });
    }
    CYqError PrepareSnap() override
    {
        return Watch("PrepareSnap", [this] { return CsFileSystemSnapshot::PrepareSnap(); });
    }
    CYqError MidQuiesceResources(bool abort) override
    {
        return Watch("MidQuiesceResources", [this, abort] { return CsFileSystemSnapshot::MidQuiesceResources(abort); });
    }
    CYqError CreateSnap() override
    {
        return Watch("CreateSnap", [this] { return CsFileSystemSnapshot::CreateSnap(); });
    }
    CYqError UpdateSnapshotTables() override
    {
        return Watch("UpdateSnapshotTables", [this] { return CsFileSystemSnapshot::UpdateSnapshotTables(); });
    }
    CYqError UpdateSnapshotInfo() override
    {
        return Watch("UpdateSnapshotInfo", [this] { return CsFileSystemSnapshot::UpdateSnapshotInfo(); });
    }
    CYqError SelectFileSystemVolumes(CFSSSelectVolumePhases phases) override
    {
        return Watch("SelectFileSystemVolumes",
                     [this, phases] { return CsFileSystemSnapshot::SelectFileSystemVolumes(phases); });
    }
    CYqError CreateVolumeResources() override
    {
        return Watch("CreateVolumeResources", [this] { return CsFileSystemSnapshot::CreateVolumeResources(); });
    }
    CYqError EnumerateSubClientProperties() override
    {
        return Watch("EnumerateSubClientProperties", [] { return CYqError::Success(); });
    }

    // Builds an error with the given code, 1 by default, and a text that names the step. Calling
    // Fail again for the same step replaces the earlier error.
    void Fail(const std::string& step, int code = 1)
    {
        m_Failures[step] = FXErrorUtil::ErrorInt(FXLOC, code, "%s failed on purpose", step.c_str());
    }

private:
    // The call is recorded first, so m_Calls shows the step even when a failure or stub keeps its
    // body from running.
    CYqError Watch(const std::string& step, const std::function<CYqError()>& body)
    {
        m_Calls.push_back(step);
        auto failure = m_Failures.find(step);
        if (failure != m_Failures.end()) {
            return failure->second;
        }
        // For a std::set, count is 0 or 1. The body runs only when the step has neither a failure
        // nor a stub.
        return m_Stubbed.count(step) ? CYqError::Success() : body();
    }
};

class SnapshotLayerTest : public StandInTest {
protected:
    // These are the defaults that SetJob writes. Messages that the tests match embed them, for
    // example "JID [1234]".
    static const long long kJobId = 1234;
    static const long long kClientId = 7;

    void SetUp() override
    {
        StandInTest::SetUp();
        // The backup is built after the base setup and gets its default job straight away.
        m_Backup.reset(new WatchedBackup);
        SetJob();
    }
    void TearDown() override
    {
        // The backup is destroyed before the base teardown, which is the reverse of the order in
        // SetUp.
        m_Backup.reset();
        StandInTest::TearDown();
    }

    // Writes into the job bag of the current m_Backup. After every m_Backup.reset the job has to
    // be set again, which is why the table tests call SetJob once per case.
    void SetJob(long long jobId = kJobId, long long appId = 35)
    {
        CsJobBag& bag = *m_Backup->m_ptrJobBag;
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, jobId);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoClientID, kClientId);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppID, appId);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppTypeID, 29);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoInstanceID, 3);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 2);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoSnapEngineType, 0x20);
        bag.SetBackupType(2);
    }

    // The job's backup content: one item per text, duplicates kept.
    void SetContent(const std::vector<std::string>& texts)
    {
        CsSnapContentPtr content(new CsSnapContent);
        content->AddOptions(CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK);
        for (std::string text : texts) {
            CYqError added = content->AddItem(text);
            // An ASSERT in a void helper returns only from this helper. After a failed add, the
            // content is never stored in the bag, and the caller goes on running.
            ASSERT_FALSE(added.IsError()) << added.AsString();
        }
        m_Backup->m_ptrJobBag->m_ptrBackupContent = content;
    }

    std::vector<CsSnapItemPtr> Items()
    {
        CsSnapContentPtr content = m_Backup->m_ptrJobBag->m_ptrBackupContent;
        // Copies the item pointers in list order. It expects the bag to already hold content, for
        // example from SetContent.
        return std::vector<CsSnapItemPtr>(content->ItemListBegin(), content->ItemListEnd());
    }

    // Returns a reference to the job's own record. Changes made through it change what the backup
    // sees, and UpdateSnapshotInfo replaces its content.
    SMVolSnapInfo& Record() { return *m_Backup->m_ptrSnapBag->m_ptrVolSnapInfo; }

    // The snapshot manager holds created snapshots of the job, one per path.
    void MakeSnapshots(const std::vector<std::string>& paths, long long jobId = kJobId)
    {
        // Builds a separate request rather than using the job's record, so the job's record names
        // none of these snapshots until UpdateSnapshotInfo refreshes it.
        SMVolSnapInfo request;
        request.setJobId(jobId);
        for (const std::string& path : paths) {
            SMVolumeInfo volume;
            volume.setSourcePath(path);
            request.addVolume(volume, true);
        }
        ZTSnapClientAPI client;
        // Prepare has to come before create. If either one fails, an ASSERT ends only this helper,
        // and no snapshot is made.
        ASSERT_TRUE(client.prepareVolumeSnaps(request));
        ASSERT_TRUE(client.createVolumeSnaps(request));
    }

    // Returns the event ids of pending-cause messages in the order they were queued, and skips
    // every other type of message.
    std::vector<int> PendingEvents() const
    {
        std::vector<int> codes;
        for (const EventMessageItem_t& event : m_Backup->m_ptrJobBag->m_EventMessages) {
            if (event.m_Type == FSS_EVENT_PENDING_CAUSE) {
                codes.push_back(event.m_EventId);
            }
        }
        return codes;
    }

    std::unique_ptr<WatchedBackup> m_Backup;
};
