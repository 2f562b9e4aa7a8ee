// The filter file: the backup content and the subclient's filter lists as six sections of one
// path a line, written into the job results directory for the later phases of the backup.

#include "CsFileSystemSnapshotBase.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "context/OneLineText.h"
#include "framework/CsFileSystemSnapShotFilterFile.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXPath.h"
#include "platform/core/FXString.h"
#include "platform/core/PrivateFile.h"

namespace {
struct Section {
    const char* header;
    boost::shared_ptr<CsSnapContent> CsJobBag::*list;
};

// The job bag holds "NoFiles" ahead of "YesFiles"; the file has YESNAMES first.
const Section kSections[] = {
    {"SCDIRNAMES", &CsJobBag::m_ptrBackupContent},
    {"SCNODIRS", &CsJobBag::m_ptrFilterNoDirs},
    {"NOPRUNEDIRS", &CsJobBag::m_ptrFilterYesDirsNoPrune},
    {"PRUNEDIRS", &CsJobBag::m_ptrFilterNoDirsPrune},
    {"YESNAMES", &CsJobBag::m_ptrFilterYesFiles},
    {"NONAMES", &CsJobBag::m_ptrFilterNoFiles},
};
}  // namespace

int CsFileSystemSnapshotBase::OpenJobResultsFile(const std::string& path)
{
    int fd = -1;
    if (int error = PrivateFile::CreateAfresh(path, 0600, fd)) {
        errno = error;
        return -1;
    }
    return fd;
}

bool CsFileSystemSnapshotBase::IsFilterFileSectionName(const std::string& text)
{
    for (const Section& section : kSections) {
        if (text == section.header) {
            return true;
        }
    }
    return false;
}

CYqError CsFileSystemSnapshotBase::CheckFilterFileEntries(bool listsRequired)
{
    CsJobBag& bag = *m_ptrJobBag;
    for (const Section& section : kSections) {
        const boost::shared_ptr<CsSnapContent>& list = bag.*section.list;
        if (!list) {
            if (!listsRequired) {
                continue;
            }
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Content lists are not created.");
        }
        for (CsSnapContent::ItemIterator it = list->ItemListBegin(); it != list->ItemListEnd(); ++it) {
            std::string text = (*it)->AsString();
            // The path as the subclient gave it ends up in line-based files too (the job-failed
            // list), even where its content form is only its volume.
            std::string raw = (*it)->AsRawString();
            if (!OneLineText::Fits(raw)) {
                text = raw;
            }
            if (!OneLineText::Fits(text)) {
                return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                             "Cannot write [%s] into section %s of the filter file: it holds a line "
                                             "break, and the filter file holds one path a line.",
                                             OneLineText::Printable(text).c_str(), section.header);
            }
            // A reader would take such a line for the start of another section.
            if (IsFilterFileSectionName(text)) {
                return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                             "Cannot write [%s] into section %s of the filter file: it is the name "
                                             "of a section of the filter file.",
                                             text.c_str(), section.header);
            }
        }
    }
    return CYqError::Success();
}

void CsFileSystemSnapshotBase::ReleaseFilterFileCollector()
{
    CsFileSystemSnapShotFilterFile* collector = m_pFilterFileCollector;
    m_pFilterFileCollector = nullptr;
    delete collector;
}

CYqError CsFileSystemSnapshotBase::CreateFilterFile()
{
    ZTLOG_TRACE_IN();
    // The collector has served the content step; whatever becomes of the file, it goes now.
    struct CollectorRelease {
        CsFileSystemSnapshotBase* self;
        ~CollectorRelease() { self->ReleaseFilterFileCollector(); }
    } release{this};

    CsJobBag& bag = *m_ptrJobBag;
    // The name comes from the job's numbers: a failed read would name another job's file.
    long long jobId = 0;
    long long backupType = 0;
    long long indexingVersion = 0;
    CYqError result = ReadJobNumber(ZTPYMSnapJobConfig::idJobInfoJobID, jobId);
    if (!result.IsError()) {
        result = ReadJobNumber(ZTPYMSnapJobConfig::idJobInfoBackupType, backupType);
    }
    if (!result.IsError()) {
        result = ReadJobNumber(ZTPYMSnapJobConfig::idJobInfoIndexingVersion, indexingVersion);
    }
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to name the filter file.");
    }

    // Only the resolved directory will do: a path joined to an empty one would put the file into
    // the process's working directory.
    std::string path;
    result = GetFileSystemJobResultsPath(path, ZTFSS_JOB_RESULTS_PATH_APPLICATION);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to get job results directory.");
    }

    std::string name = backupType == 1 ? "FilterTot.ztf" : "FilterInc.ztf";
    if (indexingVersion == 1) {
        name = FXString::Format("%lld", jobId) + "_" + name;
    }
    FXPath::Append(path, name, 0);

    // A new file never continues an old one, and a link planted at the path is removed as a
    // link, never through a folder that someone else could have swapped; the open below
    // creates the file exclusively. An older file goes even when this step fails, so that no
    // one takes it for this job's.
    PrivateFile::Remove(path);

    result = CheckFilterFileEntries(true);
    if (result.IsError()) {
        return result.Push(FXLOC);
    }

    // Named before the open, so that the destructor removes whatever this step creates.
    result = bag.CBag::Write(ZTPYMSnapJobConfig::idJobInfoFilterFile, path);
    if (result.IsError()) {
        return result.Push(FXLOC, "Failed to name the filter file [%s] in the job bag.", path.c_str());
    }

    int fd = OpenJobResultsFile(path);
    if (fd < 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to open filter file [%s]", path.c_str());
    }
    m_pFilterFile = fdopen(fd, "w");
    if (m_pFilterFile == nullptr) {
        int error = errno;
        close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Failed to open filter file [%s]", path.c_str());
    }

    for (const Section& section : kSections) {
        CsSnapContent& list = *(bag.*section.list);
        bool written = fprintf(m_pFilterFile, "%s\n", section.header) >= 0;
        for (CsSnapContent::ItemIterator it = list.ItemListBegin(); written && it != list.ItemListEnd(); ++it) {
            written = fprintf(m_pFilterFile, "%s\n", (*it)->AsString().c_str()) >= 0;
        }
        if (!written) {
            int error = errno;
            fclose(m_pFilterFile);
            m_pFilterFile = nullptr;
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "fprintf failed");
        }
    }

    int closed = fclose(m_pFilterFile);
    int error = errno;
    m_pFilterFile = nullptr;
    if (closed != 0) {
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "fclose failed for subclient [%s]",
                                       bag.GetSubclientName().c_str());
    }
    return CYqError::Success();
}
