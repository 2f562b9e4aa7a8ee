// A job driver whose replaceable steps only record that they ran and fail or stop the job on
// request, so that tests can state the order of steps, where a job stops and what it leaves
// behind without any real step running. Steps the driver calls directly (mount, delete, the
// plugin events, the post-snapshot task) are the real ones.
//
// Each step is recorded under a name with its arguments, such as "InitializeSnap(0x7)",
// "QuiesceResources(0)" or "UnquiesceResources(/data,0)"; Fail and QuitAfter take the same
// names.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/CsFileSystemSnapshotBackup.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"
#include "platform/jobmanager/ZTJobManagerStore.h"

class ProbeBackup : public CsFileSystemSnapshotBackup {
public:
    using CsFileSystemSnapshotBackup::m_InitializeSnapPhases;
    using CsFileSystemSnapshotBackup::m_ptrJobBag;
    using CsFileSystemSnapshotBackup::m_ptrSnapBag;

    // The steps that ran, in order.
    std::vector<std::string> calls;
    // Which steps are replaced by the probe; SnapResources is real unless a test says otherwise.
    bool probeSnapResources = false;

    CsJobBag& Bag() { return *m_ptrJobBag; }
    CsSnapBag& SnapBag() { return *m_ptrSnapBag; }

    // The step fails with code 1 and "<name> failed" every time it runs.
    void Fail(const std::string& name) { m_Failures[name] = true; }
    // The job manager asks the job to stop while the step runs: the next quit poll answers true.
    void QuitAfter(const std::string& name)
    {
        m_Actions[name] = [] { ZTJobManagerStore::Instance().RequestQuit(); };
    }
    // Runs `action` whenever the step runs, before it answers.
    void OnStep(const std::string& name, std::function<void()> action) { m_Actions[name] = action; }

    // Job `jobId` in the job bag with its job-manager clients, connected as the job-objects step
    // would.
    void ConnectJobManager(long long jobId = 42)
    {
        m_ptrJobBag->CBag::Write("JobInfoJobID", jobId);
        m_ptrJobBag->m_ptrBkpJobClient.reset(new ZTBkpJobClient());
        m_ptrJobBag->m_ptrBkpJobClient->init("cs1", jobId, 0, 0, false, "token");
        m_ptrJobBag->m_ptrJobCtrlClient.reset(new ZTJobCtrlClient(0));
        m_ptrJobBag->m_ptrJobCtrlClient->Init2(jobId, "cs1", 0, 0, "token", nullptr);
    }

    CYqError ParseCommandlineArgs(int, char**) override { return Step("ParseCommandlineArgs"); }
    CYqError InitializeJobObjects() override { return Step("InitializeJobObjects"); }
    CYqError RetrieveJobOptions() override { return Step("RetrieveJobOptions"); }
    CYqError RetrieveSubclientContent() override { return Step("RetrieveSubclientContent"); }
    CYqError InitializePlugins() override { return Step("InitializePlugins"); }

    CYqError DownloadMetadata() override { return Step("DownloadMetadata"); }
    CYqError InitializeSnap(CFSSInitializeSnapPhases phases) override
    {
        return Step(FXFormat("InitializeSnap(0x%x)", phases));
    }
    CYqError SelectSnapContent(CFSSSelectContentPhases content, CFSSSelectVolumePhases volume) override
    {
        return Step(FXFormat("SelectSnapContent(0x%x,%u)", content, volume));
    }
    CYqError ExecuteEnginePrePostSnapTask(ZTPrePostSnapCmdPhase phase) override
    {
        return Step(FXFormat("ExecuteEnginePrePostSnapTask(%d)", static_cast<int>(phase)));
    }
    CYqError SnapResources() override
    {
        return probeSnapResources ? Step("SnapResources") : CsFileSystemSnapshotBackup::SnapResources();
    }
    CYqError UploadMetadata() override { return Step("UploadMetadata"); }
    CYqError IndexContent() override { return Step("IndexContent"); }
    CYqError UpdateJobPhaseInfo() override { return Step("UpdateJobPhaseInfo"); }
    CYqError UnmountVolumeSnapshots() override { return Step("UnmountVolumeSnapshots"); }
    CYqError UpdateSnapshotInfo() override { return Step("UpdateSnapshotInfo"); }

    CYqError CreateShadow(CFSSCreateSnapshotPhases phases) override
    {
        return Step(FXFormat("CreateShadow(0x%x)", phases));
    }
    CYqError QuiesceResources(bool abort) override { return Step(FXFormat("QuiesceResources(%d)", abort)); }
    CYqError UnquiesceResources(bool abort) override { return Step(FXFormat("UnquiesceResources(%d)", abort)); }
    CYqError QuiesceResources(boost::shared_ptr<CsSnapItem> item, bool abort) override
    {
        return Step(FXFormat("QuiesceResources(%s,%d)", item->AsString().c_str(), abort));
    }
    CYqError UnquiesceResources(boost::shared_ptr<CsSnapItem> item, bool abort) override
    {
        return Step(FXFormat("UnquiesceResources(%s,%d)", item->AsString().c_str(), abort));
    }

private:
    CYqError Step(const std::string& name)
    {
        calls.push_back(name);
        auto action = m_Actions.find(name);
        if (action != m_Actions.end()) {
            action->second();
        }
        if (m_Failures.count(name)) {
            return FXErrorUtil::ErrorInt(FXLOC, 1, "%s failed", name.c_str());
        }
        return CYqError::Success();
    }

    std::map<std::string, bool> m_Failures;
    std::map<std::string, std::function<void()>> m_Actions;
};
