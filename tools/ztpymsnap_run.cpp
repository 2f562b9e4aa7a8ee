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
#include <strings.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "direct/ZtPYMSnapTypedEntry.h"
#include "engine/ZtPYMSnapEntry.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CallPoints.h"
#include "tools/world/JobReport.h"
#include "tools/world/ZtHost.h"
#include "tools/world/ZtWorld.h"

namespace {

const char* const kUsage =
    "Usage: ztpymsnap_run [--world FILE] [--json] [--library PATH] [--help]\n"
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
    "  --library PATH  the library to load (default: libZtPYMSnap.so beside this program, or in\n"
    "                  the installed library folder)\n"
    "  --help          this text\n"
    "\n"
    "It prints the job's kind, content and chosen volumes, what was frozen, the snapshots created\n"
    "and deleted, archive files, events and pending causes, the next-phase text, the final status\n"
    "and where the results files are. Exit status: 0 when the job succeeded, 1 when it failed,\n"
    "2 for bad input (a missing or malformed world file, content that does not exist).\n"
    "The log goes to stderr at ZTPYMSNAP_LOG_LEVEL (default 0), or to ZTPYMSNAP_LOG_FILE.\n";

struct Options {
    std::string worldFile;
    std::string library;
    bool json = false;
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
        if (IsSolrMoniker(path)) {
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

// The installation's base folder of a run: the libraries the engine loads at run time (block
// level, data classifier, search operation), taken from the project's fixture libraries beside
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
                if (symlink(candidate.c_str(), (base + "/" + library[1]).c_str()) != 0) {
                    error = "cannot link " + candidate + " into " + base + ": " + strerror(errno);
                    return false;
                }
                break;
            }
        }
    }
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

    char folderPattern[] = "/tmp/ztpymsnap-run-XXXXXX";
    if (mkdtemp(folderPattern) == nullptr) {
        return BadInput(std::string("cannot make a temporary folder: ") + strerror(errno));
    }
    const std::string folder = folderPattern;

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

    CallPoints::Instance().Reset();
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
    run.world = world;
    run.library = library;
    run.folder = folder;
    RunHostJob(getBackup, run);
    if (options.json) {
        std::cout << ReportJson(run).dump(2) << "\n";
    } else {
        std::cout << ReportText(run);
    }
    return run.Succeeded() ? 0 : 1;
}
