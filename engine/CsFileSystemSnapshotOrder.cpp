// Resource snapshot ordering: vertical (all at once) or horizontal (one content group at a time).
//
// Whatever the order, resources that a step quiesced are released before that step returns,
// whether it ends in success, an error or an interruption: nothing stays frozen waiting for the
// host's abort. The release steps of the backup classes therefore release only what is still
// held, so the abort that may follow finds nothing left and releases nothing twice.
#include "engine/CsFileSystemSnapshot.h"

#include <functional>
#include <new>

#include "platform/core/CAverageCounter.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXFormat.h"

namespace {
// Out of memory, as the platform numbers it.
const unsigned int kOutOfMemory = 14;

// A new timing counter, logging at the job's interval, cleared and named; empty when it cannot be
// allocated.
boost::shared_ptr<CAverageCounter> NewCounter(const std::string& name, long long jobId, long long interval)
{
    boost::shared_ptr<CAverageCounter> counter(new (std::nothrow) CAverageCounter(nullptr));
    if (counter) {
        counter->EnableLogging(interval);
        counter->Reset();
        counter->SetName(name.c_str(), jobId);
    }
    return counter;
}

// Times one call with a counter that may be missing.
template <typename Call>
auto Timed(const boost::shared_ptr<CAverageCounter>& counter, Call call) -> decltype(call())
{
    if (counter) {
        counter->Start();
    }
    auto result = call();
    if (counter) {
        counter->Stop();
    }
    return result;
}
}  // namespace

CYqError CsFileSystemSnapshot::SnapResources()
{
    ZTLOG_TRACE_IN();
    const long long sequence = m_ptrSnapBag->GetSnapCreationSequence();
    ZTLOG(LOG_DETAIL, "Snapshot creation sequence [%lld].", sequence);
    CYqError result = sequence == CSSNAP_CREATION_SEQUENCE_HORIZONTAL ? SnapResourcesHorizontal()
                                                                       : SnapResourcesVertical();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshot::SnapResourcesVertical()
{
    ZTLOG_TRACE_IN();

    // Ends the order with `failure` after releasing what the quiesce may hold; a failed release
    // is logged and the original failure returned, since it is what ended the snapshot.
    auto releaseAndFail = [this](CYqError failure) {
        CYqError released = UnquiesceResources(false);
        if (released.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to release quiesced resources [%s].", released.AsString().c_str());
        }
        return failure.Push(FXLOC);
    };

    CYqError result = QuiesceResources(false);
    if (result.IsError()) {
        // A quiesce may fail half way, with some resources already held.
        return releaseAndFail(result);
    }
    result = PollQuitFlag();
    if (result.IsError()) {
        return releaseAndFail(result);
    }
    result = CreateShadow(CFSS_CREATE_SNAPSHOT_ALL);
    if (result.IsError()) {
        return releaseAndFail(result);
    }
    result = PollQuitFlag();
    if (result.IsError()) {
        return releaseAndFail(result);
    }
    result = UnquiesceResources(false);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = PollQuitFlag();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}

CYqError CsFileSystemSnapshot::SnapResourcesHorizontal()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    const long long jobId = bag.GetJobID();
    const long long interval = bag.GetPerfCounterLoggingInterval();

    // The phase counters, created anew on every run. The post-create counter has a name of its
    // own so that the statistics tell it from the create counter.
    struct PhaseCounter {
        boost::shared_ptr<CAverageCounter> CsJobBag::*member;
        const char* name;
    };
    static const PhaseCounter kPhaseCounters[] = {
        {&CsJobBag::m_ptrQuiesceCounter, "Quiesce counter"},
        {&CsJobBag::m_ptrUnquiesceCounter, "Unquiesce counter"},
        {&CsJobBag::m_ptrPrepareSnapCounter, "Prepare snap counter"},
        {&CsJobBag::m_ptrCreateSnapCounter, "Create snap counter"},
        {&CsJobBag::m_ptrPostCreateSnapCounter, "Post create snap counter"},
    };
    for (const PhaseCounter& phase : kPhaseCounters) {
        boost::shared_ptr<CAverageCounter> counter = NewCounter(phase.name, jobId, interval);
        if (!counter) {
            return FXErrorUtil::ErrorWin32(FXLOC, kOutOfMemory);
        }
        bag.*phase.member = counter;
    }

    CYqError result = PollQuitFlag();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = CreateShadow(CFSS_CREATE_SNAPSHOT_PRE_PHASES);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to execute pre-snapshot phases");
    }
    result = PollQuitFlag();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    if (!bag.m_ptrBackupContent) {
        return FXErrorUtil::ErrorInt(FXLOC, 1, "Backup content is not initialized.");
    }

    ZTSnapClientAPI client;
    // One content group: prepared, quiesced, snapshotted, released and post-processed. Its item
    // counter is appended to the job's counters only when its snapshots were created.
    auto snapItem = [&](const CsSnapItemPtr& item) -> CYqError {
        const std::string content = item->AsString();
        SMVolSnapInfoPtr record = item->GetSMVolSnap();
        if (!record) {
            return FXErrorUtil::ErrorInt(FXLOC, 1, "Failed to retrieve SM vol snap info content object");
        }
        boost::shared_ptr<CAverageCounter> itemCounter =
            NewCounter(FXFormat("Item backup counter [%s]", content.c_str()), jobId, interval);
        if (!itemCounter) {
            return FXErrorUtil::ErrorWin32(FXLOC, kOutOfMemory);
        }
        itemCounter->Start();

        // The mode goes on the record the snapshot manager is handed: the item's own.
        record->setOpMode(SMOPMODE_PREPARE);
        if (!Timed(bag.m_ptrPrepareSnapCounter, [&] { return client.prepareVolumeSnaps(*record); })) {
            return SnapManagerRefusal(FXLOC, "prepareVolumeSnaps", *record)
                .Push(FXLOC, "Failed to prepare volume snapshots for [%s]", content.c_str());
        }
        CYqError step = PollQuitFlag();
        if (step.IsError()) {
            return step.Push(FXLOC);
        }
        step = PluginMidSnap();
        if (step.IsError()) {
            return step.Push(FXLOC);
        }
        step = Timed(bag.m_ptrQuiesceCounter, [&] { return QuiesceResources(item, false); });
        if (step.IsError()) {
            // A quiesce may fail half way, with some of the item's resources already held.
            CYqError released = UnquiesceResources(item, false);
            if (released.IsError()) {
                ZTLOG(LOG_ERROR, "Failed to release quiesced resources for [%s] [%s].", content.c_str(),
                      released.AsString().c_str());
            }
            return step.Push(FXLOC, "Failed to quiesce resources for [%s]", content.c_str());
        }

        record->setOpMode(SMOPMODE_EXECUTE);
        const bool created = Timed(bag.m_ptrCreateSnapCounter, [&] { return client.createVolumeSnaps(*record); });
        // The manager's reason is taken now: the post-create call below answers on the same record.
        CYqError createFailure;
        if (!created) {
            createFailure = SnapManagerRefusal(FXLOC, "createVolumeSnaps", *record);
            ZTLOG(LOG_ERROR, "Failed to create volume snapshots for [%s]", content.c_str());
            ZTLOG(LOG_ERROR, "%s", createFailure.AsString().c_str());
        }

        CYqError releaseFailure = Timed(bag.m_ptrUnquiesceCounter, [&] { return UnquiesceResources(item, false); });
        if (releaseFailure.IsError()) {
            ZTLOG(LOG_INFO, "Failed to unquiesce resources for [%s]", content.c_str());
            if (created) {
                releaseFailure.Push(FXLOC, "Failure encountered during snap of select Meditech resources");
            }
        }

        // Snapshots that exist get their post-processing even when the release failed.
        if (!Timed(bag.m_ptrPostCreateSnapCounter, [&] { return client.postCreateVolumeSnaps(*record); })) {
            CYqError postFailure = SnapManagerRefusal(FXLOC, "postCreateVolumeSnaps", *record)
                                       .Push(FXLOC, "Post create volume snapshots failed for [%s]", content.c_str());
            if (created && releaseFailure.IsError()) {
                ZTLOG(LOG_ERROR, "%s", postFailure.AsString().c_str());
                return releaseFailure;
            }
            return postFailure;
        }
        if (created && releaseFailure.IsError()) {
            return releaseFailure;
        }

        itemCounter->Stop();
        if (!created) {
            return createFailure.Push(FXLOC, "Failure encountered during snap of select resources");
        }
        bag.m_PerfCounters.push_back(itemCounter);
        step = PollQuitFlag();
        return step.IsError() ? step.Push(FXLOC) : CYqError::Success();
    };

    for (CsSnapContent::ItemIterator it = bag.m_ptrBackupContent->ItemListBegin();
         it != bag.m_ptrBackupContent->ItemListEnd(); ++it) {
        const CsSnapItemPtr& item = *it;
        if (!item || !item->IsContentGroupMasterItem()) {
            continue;
        }
        result = snapItem(item);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }

    result = PollQuitFlag();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    for (boost::shared_ptr<CAverageCounter> CsJobBag::*member :
         {&CsJobBag::m_ptrPrepareSnapCounter, &CsJobBag::m_ptrQuiesceCounter, &CsJobBag::m_ptrCreateSnapCounter,
          &CsJobBag::m_ptrUnquiesceCounter, &CsJobBag::m_ptrPostCreateSnapCounter}) {
        bag.m_PerfCounters.push_back(bag.*member);
    }
    result = CreateShadow(CFSS_CREATE_SNAPSHOT_POST_PHASES);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to execute post-snapshot phases.");
    }
    result = PollQuitFlag();
    return result.IsError() ? result.Push(FXLOC) : CYqError::Success();
}
