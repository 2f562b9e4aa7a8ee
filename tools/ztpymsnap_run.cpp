// ztpymsnap_run: runs one snapshot backup job the way the product's job process does, against the
// platform stand-ins of this process, and shows what happened.
//
// It builds the job's command line from the world, loads libZtPYMSnap.so with dlopen, gets the
// backup object from the library's factory entry, and calls Initialize, Run and SetComplete; when
// a step fails it calls Abort with every bit and then SetComplete(false), as the host does.
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "direct/ZtPYMSnapTypedEntry.h"
#include "engine/ZtPYMSnapEntry.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"
#include "platform/core/PrivateFile.h"
#include "tools/world/JobReport.h"
#include "tools/world/ZtHost.h"
#include "tools/world/ZtWorld.h"

namespace {

const char* const kUsage =
    "Usage: ztpymsnap_run [--world FILE] [--json] [--keep] [--verbose] [--library PATH] [--help]\n"
    "\n"
    "Runs one snapshot backup job of libZtPYMSnap.so against the platform stand-ins in this\n"
    "process, the way the product's job process does: it builds the job's command line, loads the\n"
    "library with dlopen, gets the backup object from the factory, and calls Initialize, Run and\n"
    "SetComplete, or Abort with every step and SetComplete(false) when a step fails.\n"
    "\n"
    "  --world FILE    the world of the job (client, subclient content, filters and options,\n"
    "                  settings, job id and level, failures the stand-ins answer with), a JSON\n"
    "                  file; see tools/README.md. Without it a built-in world backs up a small\n"
    "                  folder tree made in a temporary folder on this machine.\n"
    "  --json          print the outcome as one JSON document instead of text\n"
    "  --keep          keep the run's temporary folder (its log, data tree, results and work\n"
    "                  files) also when the job succeeded; a failed job's folder is always kept\n"
    "  --verbose       the whole log on stderr as well, not only its errors\n"
    "  --library PATH  the library to load (default: libZtPYMSnap.so beside this program, or in\n"
    "                  the installed library folder)\n"
    "  --help          this text\n"
    "\n"
    "It prints the job's kind, content and chosen volumes, what was frozen and released and what\n"
    "is still frozen, the snapshots created and deleted, archive files, events and pending causes,\n"
    "the next-phase text, the content the job could not back up, the final status and where the\n"
    "results files are.\n"
    "\n"
    "Exit status:\n"
    "  0  the job succeeded\n"
    "  1  the job failed\n"
    "  2  bad input (a missing or malformed world file, content that does not exist)\n"
    "  3  partial success (status 3): some content was backed up, some failed\n"
    "  offline (\"-njm\"): 1 for a failed step, 3 for failed content in its job-failed list, else 0\n"
    "\n"
    "The engine's log goes to ztpymsnap.log in the run's temporary folder (ztpymsnap-run-* in\n"
    "TMPDIR or /tmp), or to ZTPYMSNAP_LOG_FILE, at the level ZTPYMSNAP_LOG_LEVEL (default 0); its\n"
    "error lines also go to stderr. The folder is removed when the job succeeded, unless --keep\n"
    "is given; the folder of a job that failed or succeeded only in part is kept, and the summary\n"
    "says where its log is.\n";

// The exit status of a job that ran: see the usage text.
const int kExitSucceeded = 0;
const int kExitFailed = 1;
const int kExitPartialSuccess = 3;

struct Options {
    std::string worldFile;
    std::string library;
    bool json = false;
    bool keep = false;
    bool verbose = false;
};

// The run's log: every line the level lets through goes to the log file; error lines, or with
// --verbose every line, go to stderr as well, so a failed job says why where it is run.
class RunLogWriter : public CLogWriterInterface {
public:
    RunLogWriter(FILE* file, int level, bool verbose) : m_File(file), m_Level(level), m_bVerbose(verbose) {}
    ~RunLogWriter() override { fclose(m_File); }
    RunLogWriter(const RunLogWriter&) = delete;
    RunLogWriter& operator=(const RunLogWriter&) = delete;
    int GetLogLevel() override { return m_Level; }

protected:
    void WriteLine(int level, const char* function, int line, const std::string& text) override
    {
        time_t now = time(nullptr);
        struct tm parts;
        localtime_r(&now, &parts);
        char stamp[32];
        strftime(stamp, sizeof(stamp), "%m/%d %H:%M:%S", &parts);
        const std::string formatted =
            FXFormat("%d %s %2d %s:%d %s\n", static_cast<int>(getpid()), stamp, level, function, line, text.c_str());
        std::lock_guard<std::mutex> guard(m_Mutex);
        fputs(formatted.c_str(), m_File);
        fflush(m_File);
        if (level < 0 || m_bVerbose) {
            fputs(formatted.c_str(), stderr);
        }
    }

private:
    std::mutex m_Mutex;
    FILE* m_File;
    const int m_Level;
    const bool m_bVerbose;
};

// Sends the process's log to ZTPYMSNAP_LOG_FILE, or to ztpymsnap.log in the run folder, before the
// library is loaded, so the engine's lines land there from its first one.
bool StartLog(const std::string& folder, const Options& options, std::string& path, std::string& error)
{
    const char* named = getenv("ZTPYMSNAP_LOG_FILE");
    path = named != nullptr && named[0] != '\0' ? named : folder + "/ztpymsnap.log";
    const char* levelText = getenv("ZTPYMSNAP_LOG_LEVEL");
    const int level = levelText != nullptr ? atoi(levelText) : LOG_INFO;
    // Not followed when it is a link, never a FIFO that would block, owner and group only.
    int fd = -1;
    int status = PrivateFile::OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, 0640, fd);
    FILE* file = status == 0 ? fdopen(fd, "a") : nullptr;
    if (file == nullptr) {
        error = "cannot open the log file " + path + ": " + strerror(status != 0 ? status : errno);
        if (status == 0) {
            close(fd);
        }
        return false;
    }
    g_ptrLogWriter.reset(new RunLogWriter(file, level, options.verbose));
    return true;
}

// The run's temporary folder, removed with what the run put there unless it is to be kept. The
// removal stays on the folder's own file system and follows no link.
class RunFolder {
public:
    RunFolder() = default;
    ~RunFolder()
    {
        if (!m_Path.empty() && !m_bKeep) {
            Remove();
        }
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool Make(std::string& error)
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/ztpymsnap-run-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            error = "cannot make a temporary folder " + pattern + ": " + strerror(errno);
            return false;
        }
        m_Path = pattern;
        return true;
    }

    const std::string& Path() const { return m_Path; }
    void Keep() { m_bKeep = true; }
    // Whether everything went; what could not be removed stays where it is.
    bool Remove()
    {
        const bool removed = nftw(m_Path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0 &&
                             access(m_Path.c_str(), F_OK) != 0;
        m_Path.clear();
        return removed;
    }

private:
    static int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
    {
        return remove(path) == 0 || errno == ENOENT ? 0 : -1;
    }

    std::string m_Path;
    bool m_bKeep = false;
};

int BadInput(const std::string& reason)
{
    std::cerr << "ztpymsnap_run: " << reason << "\n";
    return 2;
}

std::string ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

std::string DefaultLibrary()
{
    const std::string folder = ProgramFolder();
    const std::string candidates[] = {folder + "/libZtPYMSnap.so", folder + "/../" ZT_INSTALL_LIBDIR "/libZtPYMSnap.so"};
    for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), R_OK) == 0) {
            return candidate;
        }
    }
    return candidates[0];
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the world file " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "the world file " + path + " is not a regular file";
        return false;
    }
    text.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (n < 0) {
        error = "cannot read the world file " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

// A content line that names a Solr index ("//%AUTOINDEX%core1"), not a path.
bool IsSolrMoniker(const std::string& line)
{
    const std::string name = line.substr(std::min(line.find_first_not_of('/'), line.size()));
    auto startsWith = [&name](const std::string& prefix) {
        return name.size() >= prefix.size() && strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0;
    };
    return startsWith("%AUTOINDEX%") || startsWith("%INDEXSCALE%");
}

// Every content path must exist before a job is started for it: a typing mistake in a world file
// should read as bad input, not as a failed backup.
bool ContentExists(const ZtWorld& world, std::string& error)
{
    for (const std::string& path : world.content) {
        const bool isShare = std::any_of(world.nasShares.begin(), world.nasShares.end(),
                                         [&path](const ZtWorldNasShare& share) { return share.share == path; });
        if (IsSolrMoniker(path) || isShare) {
            continue;
        }
        struct stat st;
        if (path.empty() || path[0] != '/') {
            error = "content path \"" + path + "\" is not an absolute path";
            return false;
        }
        if (lstat(path.c_str(), &st) != 0) {
            error = "content path " + path + " does not exist";
            return false;
        }
    }
    return true;
}

// A copy of the run's own, mode 0755: the engine loads only a library that no other user could
// have written, never through a link, so the file the build left (its mode set by the umask) is
// not handed over as it is.
bool CopyLibrary(const std::string& source, const std::string& target, std::string& error)
{
    int in = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        error = "cannot open " + source + ": " + strerror(errno);
        return false;
    }
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (out < 0) {
        error = "cannot create " + target + ": " + strerror(errno);
        close(in);
        return false;
    }
    bool copied = fchmod(out, 0755) == 0;
    char buffer[65536];
    ssize_t n = 0;
    while (copied && (n = read(in, buffer, sizeof(buffer))) > 0) {
        for (ssize_t done = 0; copied && done < n;) {
            ssize_t written = write(out, buffer + done, static_cast<size_t>(n - done));
            copied = written > 0;
            done += written > 0 ? written : 0;
        }
    }
    copied = copied && n == 0;
    if (!copied) {
        error = "cannot copy " + source + " to " + target + ": " + strerror(errno);
    }
    close(in);
    if (close(out) != 0 && copied) {
        error = "cannot write " + target + ": " + strerror(errno);
        copied = false;
    }
    return copied;
}

// The installation's base folder of a run: the libraries the engine loads at run time (block
// level, data classifier, search operation), copied from the project's fixture libraries beside
// this program or in the installed library folder.
bool MakeBaseFolder(const std::string& folder, std::string& base, std::string& error)
{
    base = folder + "/base";
    if (mkdir(base.c_str(), 0700) != 0) {
        error = "cannot create " + base + ": " + strerror(errno);
        return false;
    }
    const std::string program = ProgramFolder();
    const char* const libraries[][2] = {{"blklvl", "libZtBlkLvl.so"},
                                        {"udcclient", "libudcclient.so"},
                                        {"searchoperation", "libZtSearchOperation.so"}};
    for (const auto& library : libraries) {
        const std::string candidates[] = {program + "/fixtures/" + library[0] + "/" + library[1],
                                          program + "/../" ZT_INSTALL_LIBDIR "/ztpymsnap/" + library[1]};
        for (const std::string& candidate : candidates) {
            if (access(candidate.c_str(), R_OK) == 0) {
                if (!CopyLibrary(candidate, base + "/" + library[1], error)) {
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

// A world with NAS shares: the stand-in mount program (beside this program among the fixtures,
// or in the installed library folder) bind-mounts each share's local folder as the share map of
// the run folder says.
bool PrepareNasShares(const std::string& folder, ZtWorld& world, std::string& error)
{
    if (world.nasShares.empty()) {
        return true;
    }
    if (world.nasShareMountProgram.empty()) {
        const std::string program = ProgramFolder();
        const std::string candidates[] = {program + "/fixtures/nfsmount/ztnfsmount",
                                          program + "/../" ZT_INSTALL_LIBDIR "/ztpymsnap/ztnfsmount"};
        for (const std::string& candidate : candidates) {
            if (access(candidate.c_str(), X_OK) == 0) {
                world.nasShareMountProgram = candidate;
                break;
            }
        }
        if (world.nasShareMountProgram.empty()) {
            error = "the world has NAS shares but the stand-in mount program ztnfsmount was not found";
            return false;
        }
    }
    const std::string map = folder + "/shares.map";
    if (!WriteNasShareMap(world, map, error)) {
        return false;
    }
    setenv("ZTPYMSNAP_NFS_SHARE_MAP", map.c_str(), 1);
    return true;
}

// A world that names its class is built from that class's mask through the library's typed
// entry, the host's call otherwise unchanged.
ZtPYMSnapGetSnapshotBackupOfType_t g_GetBackupOfType = nullptr;
unsigned int g_BackupClassMask = 0;
CsFileSystemSnapshotBackup* GetBackupOfWorldClass(int, char**)
{
    return g_GetBackupOfType(g_BackupClassMask);
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error, bool& help)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if ((arg == "--world" || arg == "--library") && i + 1 < argc) {
            (arg == "--world" ? options.worldFile : options.library) = argv[++i];
        } else {
            error = "unknown or incomplete option \"" + arg + "\" (see --help)";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    bool help = false;
    if (!ParseOptions(argc, argv, options, error, help)) {
        return BadInput(error);
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }

    // Removed again on every way out, bad input included, unless it is to be kept.
    RunFolder runFolder;
    if (!runFolder.Make(error)) {
        return BadInput(error);
    }
    if (options.keep) {
        runFolder.Keep();
    }
    const std::string folder = runFolder.Path();
    std::string logFile;
    if (!StartLog(folder, options, logFile, error)) {
        return BadInput(error);
    }

    ZtWorld world;
    if (options.worldFile.empty()) {
        if (!DefaultWorld(folder, world, error)) {
            return BadInput(error);
        }
    } else {
        std::string text;
        if (!ReadWholeFile(options.worldFile, text, error) || !ParseWorld(text, world, error)) {
            return BadInput(error);
        }
        // The default tree is there for every run, so a world file can back it up as "$RUN/data".
        ZtWorld tree;
        if (!DefaultWorld(folder, tree, error)) {
            return BadInput(error);
        }
        ExpandRunFolder(world, folder);
        if (!ContentExists(world, error)) {
            return BadInput(error);
        }
        if (world.resultsBase.empty()) {
            world.resultsBase = tree.resultsBase;
        }
        world.workFolder = tree.workFolder;
    }

    if (world.baseFolder.empty() && !MakeBaseFolder(folder, world.baseFolder, error)) {
        return BadInput(error);
    }

    if (!PrepareNasShares(folder, world, error)) {
        return BadInput(error);
    }

    CallPoints::Instance().Reset();
    // The report reads only a few points of the journal; the others would grow with the content.
    CallPoints::Instance().JournalOnly(ReportedJournalPoints());
    ApplyWorld(world);

    const std::string library = options.library.empty() ? DefaultLibrary() : options.library;
    if (library.empty() || library[0] != '/') {
        return BadInput("the library path must be absolute: " + library);
    }
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return BadInput(std::string("cannot load the library: ") + dlerror());
    }
    ZtPYMSnapGetSnapshotBackup_t getBackup =
        reinterpret_cast<ZtPYMSnapGetSnapshotBackup_t>(dlsym(handle, ZTPYMSNAP_GET_SNAPSHOT_BACKUP));
    if (getBackup == nullptr) {
        return BadInput(std::string("the library has no entry ") + ZTPYMSNAP_GET_SNAPSHOT_BACKUP);
    }

    if (BackupClassMask(world.backupClass, g_BackupClassMask) && g_BackupClassMask != 0) {
        g_GetBackupOfType = reinterpret_cast<ZtPYMSnapGetSnapshotBackupOfType_t>(
            dlsym(handle, ZTPYMSNAP_GET_SNAPSHOT_BACKUP_OF_TYPE));
        if (g_GetBackupOfType == nullptr) {
            return BadInput(std::string("the library has no entry ") + ZTPYMSNAP_GET_SNAPSHOT_BACKUP_OF_TYPE);
        }
        getBackup = &GetBackupOfWorldClass;
    }

    JobRun run;
    run.world = std::move(world);  // as large as the content; not read again here
    run.library = library;
    run.folder = folder;
    RunHostJob(getBackup, run);

    // The folder of a job that did not fully succeed holds what shows why: its log, results and
    // work files.
    const bool succeeded = run.Succeeded();
    const bool partly = run.PartlySucceeded();
    if (!succeeded) {
        runFolder.Keep();
    }
    const bool kept = options.keep || !succeeded;
    const bool removed = !kept && runFolder.Remove();
    const std::string folderText =
        kept ? (succeeded ? "kept (--keep)"
                          : (partly ? "kept: the job succeeded only in part" : "kept: the job failed"))
             : (removed ? "removed: the job succeeded (--keep keeps it)" : "could not be removed completely");
    // A log in the run folder went with it; one named elsewhere stays.
    const bool logInFolder = logFile.compare(0, folder.size() + 1, folder + "/") == 0;
    const bool logKept = !logInFolder || !removed;
    if (options.json) {
        nlohmann::json report = ReportJson(run);
        report["runFolder"] = folder;
        report["runFolderKept"] = !removed;
        if (logKept) {
            report["logFile"] = logFile;
        }
        std::cout << report.dump(2) << "\n";
    } else {
        std::cout << ReportText(run);
        if (logKept) {
            std::cout << "  log           " << logFile << "\n";
        }
        std::cout << "  run folder    " << folder << " " << folderText << "\n";
    }
    return succeeded ? kExitSucceeded : (partly ? kExitPartialSuccess : kExitFailed);
}
