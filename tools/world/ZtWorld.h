// The world one job runs against: the client, its subclient with content, filters and options,
// the settings of the configuration store, the job's id, level and token, and the failures that
// the platform stand-ins are told to answer with. The job runner reads it from a JSON file or
// builds the default one; the fault sweep builds it in code.
//
// What holds:
//   - ParseWorld accepts only the keys documented in tools/README.md, with values of their kind;
//     anything else is an error naming the key, so a typing mistake never passes silently;
//   - DefaultWorld creates a small folder tree under the folder it is given and backs that up;
//   - Apply puts the world into the stand-ins of this process (after the caller reset them) and
//     never touches anything outside the folders the world names;
//   - CommandLine gives the host's command line for the job, program name first.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ZtWorldSetting {
    std::string section;
    std::string name;
    bool isText = false;
    long long number = 0;
    std::string text;
};

struct ZtWorldFailure {
    std::string point;
    unsigned int nth = 1;
    bool fromNth = false;  // every call from the nth on, not only the nth
    long long code = -1;
    std::string message = "injected failure";
};

// A file system of the world's mount table.
struct ZtWorldMount {
    std::string device;
    std::string mountDir;
    std::string fsType;
};

// An InterSystems Cache instance of the machine: its folders, journals and databases.
struct ZtWorldCacheInstance {
    struct NameDir {
        std::string name;
        std::string directory;
    };
    std::string name;
    std::string installDir;
    std::string wijDir;
    std::vector<NameDir> journals;
    std::vector<NameDir> databases;
};

// Another client machine of the management domain (the job's own is ZtWorld's client).
struct ZtWorldClient {
    std::string name;
    unsigned long id = 0;
    std::string networkHostName;  // "": not set
    unsigned long status = 0;     // status bits; 0x2 deconfigured
};

// A storage array of the NAS array service.
struct ZtWorldNasArray {
    std::string name;
    std::string controlHost;
    int controlHostId = 0;
    std::string tunnelHost;  // "": not tunnelled
    int tunnelControlHostId = 0;
    int clientId = 0;        // the client recorded for the control host
    std::string user;
    std::string password;    // never printed
};

// The Solr settings of the job and what the client's search service answers.
struct ZtWorldSolr {
    bool migration = false;                             // "nIndexSOLRMigrationContent"
    bool simulate = false;                              // "nSimulateSOLRMigration"
    std::optional<std::string> sourcePath;              // "sSOLRMigrationSourcePath"
    std::optional<std::vector<std::string>> sourcePaths;  // "sSOLRMigrationSourcePaths"
    std::vector<std::string> contentPaths;              // the library's answer to the content query
    std::optional<std::string> contentError;            // set: the content query is refused with it
    int quiesceStatus = 1;
    std::string quiesceError;
    int unlockStatus = 1;
    std::string unlockError;
};

// A NAS share of a share job ("/host/export/dir" in the content): the local folder the stand-in
// mount program bind-mounts in its place, what the share expander answers for it, and how its
// snapshot fails (code 0: it is created).
struct ZtWorldNasShare {
    std::string share;
    std::string localFolder;
    std::optional<std::vector<std::string>> expansion;  // set: the expander's paths
    bool expanded = true;                                // the expander's flag with them
    int expansionErrorCode = 0;                          // not 0: the expander refuses the share
    std::string expansionErrorText;
    int snapshotErrorCode = 0;  // 60531 offline, 60532 read-only
    std::string snapshotErrorText;
};

struct ZtWorld {
    // The job.
    long long jobId = 1001;
    int backupLevel = 1;  // 1 full, 2 incremental, 4 differential, 0x40 synthetic full
    std::string jobToken = "run-token";
    std::string spoolward = "spoolward1";
    std::vector<std::string> extraArguments;
    unsigned int quitFromPoll = 0;  // 0: the job manager never asks the job to stop
    // The job manager asks the job to stop at every quit poll after the quitAfterPointNth call of
    // this call point (empty: never).
    std::string quitAfterPoint;
    unsigned int quitAfterPointNth = 1;
    // The class the host builds: "" as the factory detects it from the command line, or a class
    // the detection never selects, built from its type mask through the typed entry
    // (BackupClassMask): "simple", "direct", "epic", "raw".
    std::string backupClass;

    // The installation and the client.
    std::string instance = "Instance001";
    std::string clientName = "localhost";
    unsigned long clientId = 2;
    std::string managementHost = "localhost";
    std::string resultsBase;   // the client's job results base
    std::string workFolder;    // where the runner keeps the job-failed lists and the index
    std::string baseFolder;    // the installation's base folder: the libraries loaded at run time
    bool nasClient = false;    // the client is a NAS client
    std::string networkHostName;  // the client's host name on the network; "": not set
    unsigned long clientStatus = 0;  // status bits of the client; 0x2 deconfigured
    std::vector<ZtWorldClient> otherClients;

    // The NAS array service: its multi-site switch, its arrays, and the control host of the array
    // that the snapshot manager answers for the job's volumes (0: none).
    bool nasMultiSite = false;
    std::vector<ZtWorldNasArray> nasArrays;
    int snapControlHostId = 0;

    // The subclient.
    unsigned long tarnholdId = 2;
    unsigned long appId = 35;
    long long appTypeId = 29;
    std::string appTypeName = "Unix File System";
    unsigned long instanceId = 1;
    unsigned long backupSetId = 11;
    std::string subclientName = "default";
    unsigned long snapEngine = 1;
    unsigned long snapProxyClientId = 0;
    bool useDataClassifier = false;
    bool indexingV2 = true;
    bool followMountPoints = false;
    bool blockLevel = false;
    bool blockLevelMetadata = false;
    std::vector<std::string> content;
    std::vector<std::string> noDirs;
    std::map<int, std::vector<std::string>> filters;  // by ZTSubclientFilterKind

    // Subclient content lines that name Cache instances ("%CACHEDB%", "%CACHEDB%:<name>"), after
    // `content`; and the Cache instances of the machine.
    std::vector<std::string> cacheMonikers;
    std::vector<ZtWorldCacheInstance> cacheInstances;

    // The mount table the job sees; empty: the machine's own.
    std::vector<ZtWorldMount> mounts;

    std::vector<ZtWorldSetting> settings;
    std::vector<ZtWorldFailure> failures;

    ZtWorldSolr solr;

    // NAS shares: the subclient's mount options (unset: none), the shares, and the mount program
    // the job runs ("FileSystemAgent/sNASShareMountProgram"; "": the production default).
    std::optional<std::string> nasShareMountOptions;
    std::vector<ZtWorldNasShare> nasShares;
    std::string nasShareMountProgram;
};

// The backup type mask of a world's backupClass, 0 for "" (the factory's detection); false for a
// name that is no such class.
bool BackupClassMask(const std::string& backupClass, unsigned int& mask);

// Parses a world file's text. On error returns false with a one-line reason in `error`.
bool ParseWorld(const std::string& text, ZtWorld& world, std::string& error);

// The built-in world: a small folder tree made under `folder` (which must exist) is the content.
bool DefaultWorld(const std::string& folder, ZtWorld& world, std::string& error);

// Replaces a leading "$RUN" in every path of the world (content, filters, mounts, folders) with
// the run's folder, so a world file can name the folder tree DefaultWorld makes there.
void ExpandRunFolder(ZtWorld& world, const std::string& folder);

// Puts the world into the stand-ins of this process: the host's focus on the world's instance,
// then ApplyWorldRecords.
void ApplyWorld(const ZtWorld& world);

// Puts the world into the stand-ins of this process without a call that the journal counts: the
// records of the management server, the mount table, the settings, the folders, the stop request
// and the scripted failures. Test fixtures use it, so that a test's scripted nth call counts from
// the test's own calls.
void ApplyWorldRecords(const ZtWorld& world);

// The mount source of a share ("/filer1/vol/data" or "filer1/vol/data": "filer1:/vol/data");
// "" when the share names no export.
std::string NasShareMountSource(const std::string& share);

// Writes the share map of the stand-in mount program ("<mount source> <local folder>" a line) for
// the world's shares to `path` (a new file), and makes each local folder that does not exist yet,
// with one small file in it.
bool WriteNasShareMap(const ZtWorld& world, const std::string& path, std::string& error);

// The host's command line for the job, program name first.
std::vector<std::string> CommandLine(const ZtWorld& world);
