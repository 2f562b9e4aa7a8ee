// The root of every backup class: the context of one job (its event object, job bag, snap bag,
// plugin sequencer and private part) and the framework's steps, each a virtual operation with a
// base behaviour that the backup classes may replace.
//
// What holds:
//   - from the end of construction the job bag, the snap bag, the sequencer and the private part
//     exist and are never replaced; the job bag holds the job start time (Unix seconds) of the
//     construction; the plugins share both bags once InitializePlugins ran;
//   - the steps run in the host's thread, in the order the engine's Initialize gives them:
//     ParseCommandlineArgs, InitializeJobObjects, RetrieveJobOptions, RetrieveSubclientContent,
//     InitializePlugins. What a step stored before it failed stays in the job bag;
//   - the job token is never written to a log line or an error text in the clear;
//   - a job-manager client reaches the job bag only once it is connected;
//   - the job results directory is an absolute path below the platform's results base, created
//     for the owner only; a job whose base cannot be resolved fails, and nothing is written into
//     the process's working directory in its place;
//   - the destructor removes the filter file the job bag names, whatever became of the job.
// No thread, no lock of its own.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "content/CsSnapContent.h"
#include "context/CsJobBag.h"
#include "context/CsSnapBag.h"
#include "platform/management/CContentPreprocessor.h"
#include "platform/core/CYqError.h"
#include "platform/jobmanager/EvEvent.h"
#include "plugins/CsSnapPluginSequencer.h"

class CsFileSystemSnapshotBasePrivate;
class CsFileSystemSnapShotFilterFile;
struct BackupItem_t;
namespace Pym {
class SubclientConfiguration;
}
namespace FILEASEXTENTSAPI {
struct CFileExtentBackupConfigEventArgs;
}

// Kinds of the job results path.
enum ZTFSS_JOB_RESULTS_PATH_TYPE {
    // <base>/<management-domain id>/<application id>[/Analytics], created when missing.
    ZTFSS_JOB_RESULTS_PATH_APPLICATION = 0,
    // <base>/ZT_JobResults/2/0/<job id>, never created.
    ZTFSS_JOB_RESULTS_PATH_JOB = 1,
};
typedef ZTFSS_JOB_RESULTS_PATH_TYPE JobResultsPathType;

class CsFileSystemSnapshotBase {
public:
    CsFileSystemSnapshotBase();
    virtual ~CsFileSystemSnapshotBase();

    CsFileSystemSnapshotBase(const CsFileSystemSnapshotBase&) = delete;
    CsFileSystemSnapshotBase& operator=(const CsFileSystemSnapshotBase&) = delete;

    CsJobBagPtr GetBag();
    boost::shared_ptr<CsSnapContent> GetRawContentFromFactory();
    // The content the backup factory loaded; replaces (and releases) any earlier one. The content
    // query takes its lines in place of the subclient's and then releases it.
    void SetRawContentFromFactory(boost::shared_ptr<CsSnapContent> content);

    // The framework's steps, in the order of the virtual table.
    //
    // Fills the job bag from the host's command line. Fails (code 1) only when an option that
    // takes a value stands last; an unknown argument is logged and skipped.
    virtual CYqError ParseCommandlineArgs(int argc, char** argv);
    // Connects the job-manager clients (not in offline mode) and opens the management objects;
    // after success the job bag holds the subclient and the backup set.
    virtual CYqError InitializeJobObjects();
    // Query, validate and build the content, then detect System State.
    virtual CYqError RetrieveSubclientContent();
    // Reads the job's options into the job bag; fails only on the snapshot engine.
    virtual CYqError RetrieveJobOptions();
    virtual CYqError ValidateSubclientContent();
    virtual CYqError BuildBackupContent();
    virtual CYqError ValidateBackupContent();
    // True when the subclient's data-classifier flag was read and stored.
    virtual bool GetDataClassifierOption();
    virtual CYqError GetContentPreprocessor(boost::shared_ptr<CContentPreprocessor>& preprocessor);
    // The subclient content (plain list) and the backup content (UNIX list).
    virtual CYqError CreateSnapContentObject();
    // Makes the job's two content lists: a plain list for the subclient's content and, for the
    // backup content, the list the content factory gives for backupContentCode. A kind whose
    // backup content is a list of its own overrides CreateSnapContentObject with this.
    CYqError CreateContentLists(unsigned int backupContentCode);
    // The seven filter lists, all plain.
    virtual CYqError CreateSnapContentFilterObject();
    // Logs and resets every timing counter of the job bag; always succeeds.
    virtual CYqError PrintPerformanceStatistics();
    virtual CYqError DoesPrevBackupStateFileBelongToJobId(const std::string& file, long long jobId);
    virtual CYqError CreateChangeJournalInfoFile();
    virtual CYqError GetFilesFromIndexCache(std::list<std::string>& files, const std::string& unused,
                                            const std::string& targetFolder);
    // Fills the last full, incremental and synthetic-full job ids that are still 0 from the
    // archive manager's history; nothing to do for a full backup.
    virtual CYqError PopulatePreviousJobIDs();
    virtual CYqError FormPrevChangeJournalInfoFileName(std::string& name, long long& refJobId);
    // Hands both bags to the sequencer, creates the eligible plugins and initialises them.
    virtual CYqError InitializePlugins();
    virtual CYqError EnumerateSubClientProperties();
    virtual CYqError CreateSubclientPropertiesFile(std::string& path);

    // The snapshot engine id: the setting "nSnapEngine" when present, else the subclient's.
    CYqError GetSnapEngineType(unsigned long& engine);
    // The job results directory of the kind, cached in the job bag after the first success
    // (whatever kind is asked later). On failure `path` is empty.
    CYqError GetFileSystemJobResultsPath(std::string& path, JobResultsPathType kind);

    // The plugin events; the first plugin failure comes back with this location added.
    CYqError PluginPreSnap();
    CYqError PluginMidSnap();
    CYqError PluginPostSnap();
    CYqError PluginFinalize();

    // The content query and the System State detection of the content step. The subclient's
    // lines are the factory's content when it handed one over (released once copied), else the
    // subclient configuration's.
    CYqError QuerySubclientContent();
    CYqError GetSystemStateOptionFromContent();
    // Marks the records whose path holds a filter string (its leading "/" ignored): selected for
    // CSSNAP_FILTER_ACTION_INCLUDE, deselected otherwise; a later filter wins. Always succeeds.
    CYqError ProcessContentFilter(const std::vector<std::string>& filters, std::vector<BackupItem_t>& records,
                                  CSSNAP_FILTER_ACTION action);
    // Applies the filter lists to a backup content already built; no step of the job calls it.
    CYqError FilterBackupContent();
    // Writes the filter file into the job results directory. A line break in any of its paths
    // fails the step before anything is written: the file is line-based.
    CYqError CreateFilterFile();
    // True for a text that reads as a section header of the filter file ("SCDIRNAMES", ...): no
    // path or filter may be one, or a reader would switch sections there.
    static bool IsFilterFileSectionName(const std::string& text);
    // Checks that every entry of the backup content and the filter lists can stand as one line
    // of the filter file: no line break, no section name. A missing list fails only when
    // listsRequired is set.
    CYqError CheckFilterFileEntries(bool listsRequired);

    // The subclient properties and their file.
    CYqError EnumerateFileExtentSCProperty();
    CYqError OnFileExtentBackupConfigEventCallback(FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs& event);
    bool IsAnySubclientPropertyCollected();
    CYqError PopulateFileExtentPropertyIfCollected(Pym::SubclientConfiguration& configuration);
    // Writes the serialised record as the whole content of the file: an older file is replaced,
    // never continued, and a symbolic link at the path is not followed.
    CYqError XMLSerializeToFile(const std::string& path, Pym::SubclientConfiguration& configuration);

    // Utilities shared by the backup classes.
    CYqError AddLocalVolumes();
    CYqError AddClusterVirtualVolumes();
    CYqError AddNonClusterVolumes();
    void CopyVector(std::vector<std::string>& destination, const std::vector<std::string>& source);
    void AppendVector(std::vector<std::string>& destination, const std::vector<std::string>& source);
    // Every entry of the source; a path already in the destination takes the source's kind.
    void AppendMetadataMap(std::map<std::string, std::string>& destination,
                           const std::map<std::string, std::string>& source);
    // Every path of the vector with the kind "Snap".
    void CopyVectorToMetadataMap(std::map<std::string, std::string>& map, const std::vector<std::string>& paths);
    // The keys of the map, in key order.
    void CopyMetadataMapToVector(std::vector<std::string>& paths, const std::map<std::string, std::string>& map);
    void PrintVector(const char* title, const std::vector<std::string>& strings);
    bool PathContainsMountPoint(std::string& path, std::string& mountPoint);
    // "\\server\share[\rest]" or "/UNC-NT_server\share[\rest]"; true when server and share are
    // both found.
    bool ParseUNCPath(const std::string& path, std::string& server, std::string& share, std::string& rest);
    bool IsUncPath(const std::string& path);
    // Empties a directory of its files and empty subdirectories, without descending and without
    // following symbolic links. Refuses an empty path, the root directory and a link.
    CYqError GetFilesNoRecurse(std::string& directory, std::string& unused, std::vector<std::string>& unusedList);
    static CYqError DirectoryWalker(const char* directory, const char* name, bool isDirectory, void* context);

protected:
    EvEvent m_Event;
    CsJobBagPtr m_ptrJobBag;
    boost::shared_ptr<CsSnapBag> m_ptrSnapBag;
    boost::shared_ptr<CsSnapPluginSequencer> m_ptrPluginSequencer;
    FILE* m_pFilterFile;
    CsFileSystemSnapShotFilterFile* m_pFilterFileCollector;
    boost::shared_ptr<CsFileSystemSnapshotBasePrivate> m_ptrPrivate;
    boost::shared_ptr<CsSnapContent> m_ptrRawContentFromFactory;

private:
    void Init();
    // Deletes the line collector, if any, and forgets it.
    void ReleaseFilterFileCollector();
    // Opens a file of the job results directory for writing from its start: whatever stood at
    // the path is removed and a new file created exclusively for the owner, and no link,
    // foreign or shared folder on the way is followed (PrivateFile). A descriptor, or -1 with
    // errno set.
    static int OpenJobResultsFile(const std::string& path);
    // A number of the job bag that goes into a path or a file name: a failed read fails the
    // caller rather than name another application's folder or another job's file.
    CYqError ReadJobNumber(const char* key, long long& value);
};
