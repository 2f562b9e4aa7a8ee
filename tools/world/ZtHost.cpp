#include "tools/world/ZtHost.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/CsFileSystemSnapshotBackup.h"

namespace {
// The class of the object the library built, read from its type information, which the library
// itself holds: the host does not link the classes it is handed.
std::string ClassName(const CsFileSystemSnapshotBackup& backup)
{
    const char* mangled = typeid(backup).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    free(demangled);
    return name;
}
}  // namespace

void RunHostJob(ZtPYMSnapGetSnapshotBackup_t entry, JobRun& run)
{
    std::vector<std::string> args = CommandLine(run.world);
    run.offline = std::find(args.begin(), args.end(), "-njm") != args.end();
    std::vector<char*> argp;
    for (std::string& arg : args) {
        argp.push_back(&arg[0]);
    }
    argp.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    CsFileSystemSnapshotBackup* backup = entry(argc, argp.data());
    if (backup == nullptr) {
        run.failedStep = "GetSnapshotBackup";
        run.error = "the factory built no backup object (the log says why)";
        CollectOutcome(run);
        return;
    }
    run.backupType = backup->GetBackupType();
    run.backupClassName = ClassName(*backup);
    CYqError result = backup->Initialize(argc, argp.data());
    if (result.IsError()) {
        run.failedStep = "Initialize";
    } else {
        result = backup->Run();
        if (result.IsError()) {
            run.failedStep = "Run";
        }
    }
    if (result.IsError()) {
        run.error = result.AsString();
        CYqError aborted = backup->Abort(CFSS_ABORT_ALL);
        run.abortError = aborted.IsError() ? aborted.AsString() : "";
        run.aborted = true;
    }
    CYqError completed = backup->SetComplete(!result.IsError());
    run.completeError = completed.IsError() ? completed.AsString() : "";
    if (completed.IsError() && !result.IsError()) {
        // The job manager saw the job fail, or never heard of its end: its snapshots serve no
        // next phase, so they are released like those of a failed Run. The post-snapshot task
        // already ran in Run and is not run twice.
        CYqError aborted = backup->Abort(static_cast<CFSSAbortSnapPhases>(CFSS_ABORT_UNQUIESCE | CFSS_ABORT_UNMOUNT |
                                                                          CFSS_ABORT_DELETE_SNAPSHOTS));
        run.abortError = aborted.IsError() ? aborted.AsString() : "";
        run.aborted = true;
    }
    delete backup;
    CollectOutcome(run);
}
