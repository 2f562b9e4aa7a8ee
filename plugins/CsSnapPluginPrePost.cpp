/*
 * Runs the job's pre- and post-snapshot tasks, and in Initialize chooses once per job which event
 * carries the pre-snapshot task. Initialize stores that choice as a flag in the job bag. PreSnap
 * and MidSnap read the flag back with opposite tests, so only one of them runs the pre task, while
 * PostSnap runs the post task. Both paths go through RunTask, which needs the bag, and then
 * through the static RunTaskOfJob, which makes the call and records a successful pre task in the
 * bag.
 */
#include "plugins/CsSnapPluginPrePost.h"

#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTPlatformInfo.h"
#include "platform/management/ZTPI_Focus.h"

CsSnapPluginPrePost::CsSnapPluginPrePost() : CsSnapPlugin()
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPluginPrePost::CsSnapPluginPrePost(CsJobBagPtr ptrJobBag) : CsSnapPlugin(ptrJobBag)
{
    ZTLOG_TRACE_IN();
    Init();
}

CsSnapPluginPrePost::~CsSnapPluginPrePost() {}

void CsSnapPluginPrePost::Init()
{
    ZTLOG_TRACE_IN();
    SetPriority(CSSNAP_PLUGIN_PRIORITY_NORMAL);
    m_Type = CSSNAP_PLUGIN_TYPE_PREPOST;
}

CYqError CsSnapPluginPrePost::IsEnabled()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginPrePost::Initialize()
{
    ZTLOG_TRACE_IN();
    // Without a bag there is nowhere to keep the choice, so nothing is read. PreSnap then takes
    // the usual path, and RunTask fails for want of a bag.
    if (!m_ptrJobBag) {
        return CYqError::Success();
    }
    // The settings of the instance this process works for.
    ZTPlatformInfo platformInfo;
    platformInfo.setFocus(ZTPI_Focus::getFocus().c_str());
    unsigned long value = 0;
    // A non-zero return from getNumber is taken as "value read". Only a read value of exactly 1
    // sets the flag; a value of 0 or 2 falls to the else branch just like a missing key.
    if (platformInfo.getNumber("FileSystemAgent", "nPreSnapTasksBeforeCreate", &value) != 0 && value == 1) {
        ZTLOG(LOG_INFO, "Reg key PreSnapTasksBeforeCreate is set, will run Pre-Snap tasks AFTER the Prepare");
        m_ptrJobBag->SetRunPreSnapTasksBeforeCreate(true);
    } else {
        ZTLOG(LOG_TRACE,
              "Reg key PreSnapTasksBeforeCreate is NOT set, will run Pre-Snap tasks BEFORE the Prepare as usual");
        m_ptrJobBag->SetRunPreSnapTasksBeforeCreate(false);
    }
    return CYqError::Success();
}

CYqError CsSnapPluginPrePost::PreSnap()
{
    ZTLOG_TRACE_IN();
    // This is the mirror of MidSnap's test. With the flag set, the pre task waits for MidSnap. A
    // missing bag falls through to RunTask, which then fails.
    if (m_ptrJobBag && m_ptrJobBag->IsRunPreSnapTasksBeforeCreate()) {
        return CYqError::Success();
    }
    return RunTask(PREPOST_SNAP_CMD_PHASE_PRE);
}

CYqError CsSnapPluginPrePost::MidSnap()
{
    ZTLOG_TRACE_IN();
    // Runs only when the flag is set, so across PreSnap and MidSnap the pre task runs once per
    // job.
    if (!m_ptrJobBag || !m_ptrJobBag->IsRunPreSnapTasksBeforeCreate()) {
        return CYqError::Success();
    }
    return RunTask(PREPOST_SNAP_CMD_PHASE_PRE);
}

CYqError CsSnapPluginPrePost::PostSnap()
{
    ZTLOG_TRACE_IN();
    return RunTask(PREPOST_SNAP_CMD_PHASE_POST);
}

CYqError CsSnapPluginPrePost::Finalize()
{
    ZTLOG_TRACE_IN();
    return CYqError::Success();
}

CYqError CsSnapPluginPrePost::RunTask(ZTPrePostSnapCmdPhase phase)
{
    ZTLOG_TRACE_IN();
    if (!m_ptrJobBag) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "No job bag to run the task of phase [%d] for.",
                                     static_cast<int>(phase));
    }
    return RunTaskOfJob(*m_ptrJobBag, phase);
}

CYqError CsSnapPluginPrePost::RunTaskOfJob(CsJobBag& bag, ZTPrePostSnapCmdPhase phase)
{
    ZTLOG_TRACE_IN();
    ZTSnapClientAPI client;
    // The third argument is 0 for the pre phase and 1 for every other phase. The backup type is
    // cast to ZTBkpLevel, and the job id is passed as the bag holds it.
    int result = client.runPrePostSnapTask(static_cast<unsigned long long>(bag.GetAppID()), phase,
                                           phase == PREPOST_SNAP_CMD_PHASE_PRE ? 0 : 1,
                                           static_cast<ZTBkpLevel>(bag.GetBackupType()), bag.GetJobID());
    // The task's own non-zero value becomes the error's integer code, so callers see the task's
    // result rather than a generic failure code.
    if (result != 0) {
        return FXErrorUtil::ErrorInt(FXLOC, result, "runPrePostSnapTask returned failure, phase [%d].",
                                     static_cast<int>(phase));
    }
    if (phase == PREPOST_SNAP_CMD_PHASE_PRE) {
        // Failing to record the run is only logged. The task did run, and failing the event here
        // would report a pre-task failure that did not happen.
        CYqError recorded = bag.SetPreSnapScriptExecuted(true);
        if (recorded.IsError()) {
            ZTLOG(LOG_ERROR, "Failed to record that the pre-snapshot task ran: %s", recorded.AsString().c_str());
        }
    }
    return CYqError::Success();
}
