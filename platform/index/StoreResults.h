// Writer of a job's results files, such as the job-failed list: a line-based text file that
// later phases of the job read, one entry per line.
//
// What holds:
//   - the file lives under the results base (BaseDirectory(), or the directory given to the
//     constructor): <base>/ZT_JobResults/<management-domain id>/0/<job id>/<file name> for a
//     job-level writer, <base>/ZT_JobResults/<management-domain id>/<file name> otherwise;
//   - openFile(kind, create, append): create makes the missing folders (mode 0700) and the
//     file; append keeps the lines already there, otherwise the file is created afresh. Every
//     folder on the way is walked under the rules of PrivateFile: a link, a non-folder, a folder
//     of another user or one that others may write is refused (ELOOP, ENOTDIR, EPERM). A list
//     is continued only when it is a regular file of the process's user that no one else may
//     write; anything else at its place (a link, a FIFO, a forged list) is replaced by a new
//     file. The open never blocks. Returns 0 or an errno;
//   - putLine writes the line and one "\n" with a single write while holding the writer's own
//     lock, so lines from several threads never interleave or get lost. A null line, or one
//     holding "\n" or "\r", is refused with EINVAL and nothing is written: one call is at most
//     one entry. A writer that is not open answers EBADF. flush also syncs the data to disk;
//   - closeFile closes an open file (0), or answers EBADF; the destructor closes it too.
// Call points: "StoreResults::openFile" (detail: the path), "StoreResults::putLine" (detail: the
// line), "StoreResults::closeFile"; a failure returns its code (EIO when that code is 0) and
// changes nothing. A refused folder on the way is named in an error line of the log ("Results
// base [<base>] cannot be used: [<folder>] belongs to user 65534, not to user 0.").
// The base directory comes from ZTPYMSNAP_RESULTS_DIR, else DefaultBaseDirectory: a folder of the
// user's own that no other user can make first (created with mode 0700 by the first openFile);
// SetBaseDirectory changes it and reset of the call points restores it.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>

typedef int ResultsFile;
// The list of content that the job failed to back up.
const ResultsFile RESULTS_FILE_JOB_FAILED_LIST = 1;

class StoreResults {
public:
    StoreResults(unsigned int tarnholdId, long long jobId, bool jobLevel, const char* baseDirectory);
    virtual ~StoreResults();
    StoreResults(const StoreResults&) = delete;
    StoreResults& operator=(const StoreResults&) = delete;

    int openFile(ResultsFile file, bool create, bool append);
    int putLine(const char* line, bool flush);
    int closeFile();

    bool IsOpen() const;
    // The path of the opened file, or "" before a successful openFile.
    std::string FilePath() const;
    // Where this writer keeps a file of the kind, opened or not (a reader's way to the list).
    std::string PathOf(ResultsFile file) const;
    // The file name of a kind, or "" for an unknown kind.
    static std::string FileName(ResultsFile file);

    static std::string BaseDirectory();
    static void SetBaseDirectory(const std::string& directory);
    // The base for a process of the effective user: resultsDir (ZTPYMSNAP_RESULTS_DIR) when set;
    // "/var/lib/ztpymsnap/results" for root; "<stateHome>/ztpymsnap/results" for another user
    // with an absolute stateHome (XDG_STATE_HOME), else "<home>/.local/state/ztpymsnap/results";
    // "" when there is no absolute home either, which no file can be opened under.
    static std::string DefaultBaseDirectory(uid_t euid, const char* resultsDir, const char* stateHome,
                                            const char* home);

private:
    std::string Folder() const;

    unsigned int m_TarnholdId;
    long long m_JobId;
    bool m_bJobLevel;
    std::string m_BaseDirectory;
    mutable std::mutex m_Mutex;
    int m_Fd;
    std::string m_Path;
};
