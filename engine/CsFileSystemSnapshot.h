// The phase-driven snapshot layer between the framework and the job driver. A snapshot backup is
// cut into phases, each a virtual step with a default body; the two composite phases (content
// selection and shadow creation) run their steps in a fixed order under a phase mask. Backup
// classes override single steps.
//
// What holds:
//   - construction reads the crash-consistent and horizontal-order switches once and fixes them
//     in the snap bag; nothing clears them later;
//   - a step runs only when its bit is set in the mask its caller passes; bits without a step
//     select nothing;
//   - the snap bag's volume-snapshot record is the one record of the job's snapshot set: the
//     volume parameters and archive-file reservation fill it, the snapshot manager's answers
//     refresh it, and mount, unmount and deletion act on what it holds;
//   - the quit poll (PollQuitFlag) is the one place where a stop request of the job manager is
//     noticed; without a job-control client (offline mode) it never interrupts.
// All work runs in the caller's thread; the class takes no lock.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "content/CsSnapItem.h"
#include "context/EventMessageItem_t.h"
#include "context/ZTPYMSnapInfo.h"
#include "engine/CsSnapStep.h"
#include "framework/CsFileSystemSnapshotBase.h"
#include "platform/snapmanager/SMVolSnapInfo.h"

class ZTSnapClientAPI;
#include "platform/snapmanager/ZTSnapClientAPI.h"

// Masks of the phase-driven steps. Each is an unsigned 32-bit mask; a bit not named below has
// no step anywhere.
typedef unsigned int CFSSInitializeSnapPhases;
typedef unsigned int CFSSSelectVolumePhases;
typedef unsigned int CFSSSelectContentPhases;
typedef unsigned int CFSSCreateSnapshotPhases;

enum : unsigned int {
    CFSS_INITIALIZE_SNAP_DEFAULT = 0x7,
    CFSS_INITIALIZE_SNAP_SYSTEM_STATE = 0xf,

    CFSS_SELECT_VOLUME_DEFAULT = 0x3,

    CFSS_SELECT_CONTENT_VOLUMES = 0x2,
    CFSS_SELECT_CONTENT_VOLUME_RESOURCES = 0x10,
    CFSS_SELECT_CONTENT_SUBCLIENT_PROPERTIES = 0x40,
    CFSS_SELECT_CONTENT_ALL = 0x7f,

    CFSS_CREATE_SNAPSHOT_RESERVE_ARCHIVE_FILES = 0x4,
    CFSS_CREATE_SNAPSHOT_SET_VOLUME_PARAMETERS = 0x8,
    CFSS_CREATE_SNAPSHOT_UPDATE_TABLES = 0x20,
    CFSS_CREATE_SNAPSHOT_UPDATE_INFO = 0x80,
    CFSS_CREATE_SNAPSHOT_PREPARE = 0x100,
    CFSS_CREATE_SNAPSHOT_MID_QUIESCE = 0x200,
    CFSS_CREATE_SNAPSHOT_CREATE = 0x400,
    CFSS_CREATE_SNAPSHOT_PRE_PHASES = 0xc,
    CFSS_CREATE_SNAPSHOT_POST_PHASES = 0xa0,
    CFSS_CREATE_SNAPSHOT_ALL = 0x7ff,
};

class CsFileSystemSnapshotPrivate;

class CsFileSystemSnapshot : public CsFileSystemSnapshotBase {
public:
    CsFileSystemSnapshot();
    ~CsFileSystemSnapshot() override;

    // Phases, in the order of the virtual table.
    virtual CYqError InitializeSnap(CFSSInitializeSnapPhases phases);
    // Volumes (0x2; its failure fails the phase), volume resources (0x10) and subclient
    // properties (0x40; failures of these two are logged and selection goes on).
    virtual CYqError SelectSnapContent(CFSSSelectContentPhases contentPhases, CFSSSelectVolumePhases volumePhases);
    // Reserve, volume parameters, prepare, mid-quiesce, create, update tables, update info, in
    // this order; the first failing step ends the phase.
    virtual CYqError CreateShadow(CFSSCreateSnapshotPhases phases);
    virtual CYqError PrepareSnap();
    virtual CYqError CreateSnap();
    virtual CYqError SelectFileSystemVolumes(CFSSSelectVolumePhases phases);
    virtual CYqError GetMetadataFiles(std::map<std::string, std::string>& files);
    virtual CYqError GetSnapshotVolumes();
    // One archive file per distinct content path, recorded in the items and as volumes of the
    // snap bag's record.
    virtual CYqError ReserveArchiveFiles();
    virtual CYqError SetVolumeSnapshotParameters(SMVolSnapInfo& record);
    virtual CYqError UpdateSnapshotTables();
    // Reloads the job's snapshot set from the snapshot manager into the snap bag's record.
    virtual CYqError UpdateSnapshotInfo();
    virtual CYqError IsVolumeEligibleToSnap(const std::string& volume, bool& eligible);
    virtual CYqError CreateVolumeResources();
    virtual CYqError CreateVolumeResourceFile();
    virtual CYqError UnmountVolumeSnapshots();
    // Vertical or horizontal, as the snap bag's creation sequence says.
    virtual CYqError SnapResources();
    virtual CYqError SnapResourcesHorizontal();
    virtual CYqError SnapResourcesVertical();
    virtual CYqError QuiesceResources(bool abort);
    virtual CYqError MidQuiesceResources(bool abort);
    virtual CYqError UnquiesceResources(bool abort);
    virtual CYqError QuiesceResources(boost::shared_ptr<CsSnapItem> item, bool abort);
    virtual CYqError MidQuiesceResources(boost::shared_ptr<CsSnapItem> item, bool abort);
    virtual CYqError UnquiesceResources(boost::shared_ptr<CsSnapItem> item, bool abort);
    virtual CYqError ExecuteEnginePrePostSnapTask(ZTPrePostSnapCmdPhase phase);

    CYqError MountVolumeSnapshots();
    CYqError DeleteVolumeSnapshots();
    // Removes the folder of the job's metadata files when it lies strictly inside the job
    // results directory; never anything else.
    CYqError DeleteMetadata();
    CYqError ExecutePrePostSnapTask(ZTPrePostSnapCmdPhase phase);
    CYqError ExecuteGUIPrePostSnapTask(ZTPrePostSnapCmdPhase phase);

protected:
    // The quit poll: error code 1 "Snap backup interrupted" when the job manager asks the job to
    // stop, success otherwise (always success without a job-control client).
    CYqError PollQuitFlag();

    // Runs a step table (see CsSnapStep.h) under the phase mask `phases`: the rows in order, the
    // first failure ending the table with its pending cause queued and its error pushed at
    // `caller`.
    template <size_t N>
    CYqError RunSteps(const FXCodeLocation& caller, const CsSnapStep (&steps)[N], CsSnapStepPoll poll,
                      unsigned int phases = ~0u)
    {
        return RunSteps(caller, steps, N, poll, phases);
    }
    CYqError RunSteps(const FXCodeLocation& caller, const CsSnapStep* steps, size_t count, CsSnapStepPoll poll,
                      unsigned int phases);

    // The snapshot manager's own reason for refusing `operation` on `request`, as an error of
    // code 1 made at `location`: the request's overall status and text, then the status and text
    // of every snapshot that failed, with its volume. The step that called the manager pushes its
    // own text on top, so the job's error says both what failed and why.
    static CYqError SnapManagerRefusal(const FXCodeLocation& location, const char* operation,
                                       const SMVolSnapInfo& request);
    // The snapshot manager's `operation` (named `operationName`) on `request` in `mode`; a refusal
    // gives code 1 with `failure` on top of the manager's own reason.
    static CYqError AskSnapManager(SMVolSnapInfo& request, SMOpMode mode,
                                   bool (ZTSnapClientAPI::*operation)(SMVolSnapInfo&), const char* operationName,
                                   const char* failure);

    // How a kind that takes its snapshots through the manager's prepare and create asks for them
    // (the simple family and the RAW kind): the pre-snapshot phases, then a prepare and a create
    // of the job's request, the quit flag polled after each step. A hook, where set, changes the
    // request right before its call; a failing one ends the sequence there.
    struct SnapManagerCreation {
        bool pollFirst = false;              // the quit flag is polled before the phases too
        std::string prePhasesFailure;        // pushed on a failure of the phases; empty: none
        SMOpMode prepareMode = SMOPMODE_PREPARE;
        std::function<CYqError(SMVolSnapInfo&)> beforePrepare;
        std::function<void(SMVolSnapInfo&)> beforeCreate;
    };
    // Errors are pushed at `caller`, as the caller's own step table would push them.
    CYqError CreateThroughSnapManager(const FXCodeLocation& caller, const SnapManagerCreation& how);

    CFSSInitializeSnapPhases m_InitializeSnapPhases;
    CFSSSelectVolumePhases m_SelectVolumePhases;
    CFSSSelectContentPhases m_SelectContentPhases;
    CFSSCreateSnapshotPhases m_CreateSnapshotPhases;

private:
    void Init();

    boost::shared_ptr<CsFileSystemSnapshotPrivate> m_ptrPrivate;
};
