// The content step: the query of the subclient's content and filters, the derivation of the
// backup content under the filters, and the System State detection.

#include "CsFileSystemSnapshotBase.h"

#include "framework/CsFileSystemSnapShotFilterFile.h"
#include "platform/management/BackupContent.h"
#include "platform/management/BackupItem_t.h"
#include "platform/core/CLogWriterInterface.h"
#include "platform/core/CTimeStamp.h"
#include "platform/os/CYqPath.h"
#include "platform/cache/CacheDBMgr.h"
#include "platform/management/FSSubclientConf.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/core/FXString.h"
#include "platform/core/ZTDate.h"
#include "platform/management/ZTManagementStore.h"
#include "platform/management/ZTPI_Focus.h"
#include "platform/core/ZTPlatformInfo.h"

namespace {
// The settings section in which IsSettingOn looks up both System State overrides.
const char* const kAgentSection = "FileSystemAgent";
const char* const kSystemState = "[System State]";
const char* const kSystemStateBCD = "[System State BCD]";

// Tells the two System State markers from real paths, comparing the whole text without regard to
// case; a leading slash makes it fail, so the content scan trims slashes first, while
// BuildBackupContent tests the text as the subclient gave it.
bool IsSystemStateString(const std::string& text)
{
    return FXString::MatchesNoCase(text, kSystemState) || FXString::MatchesNoCase(text, kSystemStateBCD);
}

// A setting counts as on only when it is present and not 0.
bool IsSettingOn(ZTPlatformInfo& settings, const char* name)
{
    // Starting at 0 means a value that was never filled in counts as off; a setting is on only
    // when getNumber reports success and the value read is not 0.
    unsigned long value = 0;
    return settings.getNumber(kAgentSection, name, &value) != 0 && value != 0;
}

// One row of the table QuerySubclientContent walks: the kind passed to getFilters, the log format
// for each entry found, a pointer to the job-bag member that receives the entries, and the error
// text if the query fails.
struct FilterQuery {
    int kind;
    const char* detected;
    boost::shared_ptr<CsSnapContent> CsJobBag::*list;
    const char* failure;
};

// The four filter kinds of the subclient, in the order they are asked for.
const FilterQuery kFilterQueries[] = {
    {ZTFILTER_YES_DIRS_NO_PRUNE, "YesDirs NoPrune Filter [%s] detected", &CsJobBag::m_ptrFilterYesDirsNoPrune,
     "Failed to get no prune dir backup content filters"},
    {ZTFILTER_NO_DIRS_PRUNE, "NoDirs Prune Filter [%s] detected", &CsJobBag::m_ptrFilterNoDirsPrune,
     "Failed to get prune dir backup content filters"},
    {ZTFILTER_YES_FILES, "YesFiles Filter [%s] detected", &CsJobBag::m_ptrFilterYesFiles,
     "Failed to get yes file backup content filters"},
    {ZTFILTER_NO_FILES, "NoFiles Filter [%s] detected", &CsJobBag::m_ptrFilterNoFiles,
     "Failed to get no file backup content filters"},
};
}  // namespace

// Fills the bag's subclient content, its NoDirs list and the four filter lists of kFilterQueries.
// The content comes from the factory's lines when there are any, and otherwise from the
// configuration's dirnames. The first failure returns at once, leaving the lists partly filled. It
// needs m_pSubclient and m_ptrApplicationId from the job-objects step, and the lists that the two
// Create calls make.
CYqError CsFileSystemSnapshotBase::QuerySubclientContent()
{
    ZTLOG(LOG_VERBOSE, "Trace in");
    CsJobBag& bag = *m_ptrJobBag;
    if (bag.m_pSubclient == nullptr) {
        // The job-objects step guarantees a subclient; a caller that skipped it gets an error.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient object is null.");
    }

    // The last backup's start time is the reference time both for loading the configuration and
    // for dating the subclient before the filter queries.
    int lastBackupStart = 0;
    bag.m_pSubclient->getLastBackupStartTime(lastBackupStart, nullptr);
    CTimeStamp referenceTime = CTimeStamp::FromUnixTime(lastBackupStart);
    ZTLOG(LOG_INFO, "JobStartTime=%s", referenceTime.AsString().c_str());

    // The factory's list, with its indexes, is as large as the content, and so are the configuration
    // and the job's own list: only the factory's lines are kept, each until its item is made, so that
    // one of the three at most is held beside them and the factory's list does not last for the job.
    const bool fromFactory = static_cast<bool>(m_ptrRawContentFromFactory);
    std::vector<std::string> factoryLines;
    if (fromFactory) {
        CsSnapContent& raw = *m_ptrRawContentFromFactory;
        // Reserving the full count up front copies the factory's list into one allocation.
        factoryLines.reserve(raw.Size());
        for (CsSnapContent::ItemIterator it = raw.ItemListBegin(); it != raw.ItemListEnd(); ++it) {
            factoryLines.push_back((*it)->AsString());
        }
        m_ptrRawContentFromFactory.reset();
    }

    // These two calls must come before any AddItem or Copy below, because they create the lists
    // that those calls fill.
    CYqError result = CreateSnapContentObject();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    result = CreateSnapContentFilterObject();
    if (result.IsError()) {
        return result.Push(FXLOC);
    }

    // The configuration holds another copy of the content: it goes once its lines are read, before
    // the list is made from the factory's lines.
    {
        FSSubclientConf conf;
        // The overlap permission is set before load so that the load runs with it.
        if (bag.IsAllowOverlappingSubclient()) {
            conf.setAllowOverlapSCContent(true);
        }
        // The configuration is loaded for this application as of the reference time; a negative
        // return is a failure.
        if (conf.load(bag.m_ptrApplicationId.get(), static_cast<unsigned long>(referenceTime.AsUnixTime())) < 0) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Subclient configuration load failed");
        }

        // A second query must not leak the collector of the first.
        ReleaseFilterFileCollector();
        // The nothrow form turns an out-of-memory condition into an error code instead of an
        // exception. The collector stays in the member until CreateFilterFile releases it.
        m_pFilterFileCollector = new (std::nothrow) CsFileSystemSnapShotFilterFile(nullptr);
        if (m_pFilterFileCollector == nullptr) {
            return FXErrorUtil::ErrorWin32(FXLOC, ZT_WIN32_OUTOFMEMORY);
        }

        std::string subclientName = bag.GetSubclientName();
        // Only without factory lines does the configuration's dirnames list become the content; an
        // empty list there fails the step, since nothing would be backed up.
        if (!fromFactory) {
            if (conf.dirnames(m_pFilterFileCollector, subclientName.c_str()) < 0) {
                return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED,
                                             "Dirnames entry retrieval failed for subclient [%s]", subclientName.c_str());
            }
            if (m_pFilterFileCollector->getNumLines() == 0) {
                return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Nothing to backup for subclient [%s]",
                                             subclientName.c_str());
            }
            bag.m_ptrSubclientContent->Copy(m_pFilterFileCollector->GetLines());
        }

        // The same collector is reused, so the dirnames lines are cleared first; otherwise they
        // would end up in the NoDirs list.
        m_pFilterFileCollector->ClearVector();
        if (conf.nodirs(m_pFilterFileCollector, subclientName.c_str()) < 0) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Nodirs entry retrieval failed for subclient [%s]",
                                         subclientName.c_str());
        }
        bag.m_ptrFilterNoDirs->Copy(m_pFilterFileCollector->GetLines());
    }
    // Each line is freed right after its item is made, so the peak holds the new list plus the
    // lines still waiting, not two full copies.
    for (std::string& line : factoryLines) {
        result = bag.m_ptrSubclientContent->AddItem(line);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
        // Swapping with an empty string releases the buffer, which clear() alone would keep.
        std::string().swap(line);
    }
    std::vector<std::string>().swap(factoryLines);

    // The subclient is dated with the same reference time the configuration was loaded with,
    // before the filter queries run.
    bag.m_pSubclient->setDate(ZTDate(static_cast<long>(referenceTime.AsUnixTime())));

    // The kinds are queried in table order, and a failed query stops the rest. Entries go into
    // whichever bag list the row's member pointer names.
    for (const FilterQuery& query : kFilterQueries) {
        BackupContent filters;
        if (bag.m_pSubclient->getFilters(query.kind, filters, 0, 1, 1, 0) != 0) {
            return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "%s", query.failure);
        }
        boost::shared_ptr<CsSnapContent>& list = bag.*query.list;
        for (BackupContent::const_iterator it = filters.begin(); it != filters.end(); ++it) {
            // The first dereference yields the element and the second yields its text.
            std::string text = **it;
            ZTLOG(LOG_DETAIL, query.detected, text.c_str());
            list->AddItem(text);
        }
    }
    return CYqError::Success();
}

// Every filter, with its leading slashes trimmed, is searched for in every record path. Each
// record where FindString finds it is selected for INCLUDE and deselected for any other action,
// and records without a match keep their state. Filters run in order, so a later match overrides
// an earlier one. For example, "/tmp/" becomes "tmp/", which a path containing "tmp/" matches.
// This always reports success.
CYqError CsFileSystemSnapshotBase::ProcessContentFilter(const std::vector<std::string>& filters,
                                                       std::vector<BackupItem_t>& records, CSSNAP_FILTER_ACTION action)
{
    ZTLOG_TRACE_IN();
    for (const std::string& filter : filters) {
        std::string text(filter);
        FXString::TrimLeft(text, "/");
        for (BackupItem_t& record : records) {
            if (!FXString::FindString(record.itemPath.c_str(), text.c_str(), true)) {
                continue;
            }
            record.selected = action == CSSNAP_FILTER_ACTION_INCLUDE;
            ZTLOG(LOG_DETAIL, "%s item [%s] due to filter [%s].", record.selected ? "Selected" : "Deselected",
                  record.itemPath.c_str(), text.c_str());
        }
    }
    return CYqError::Success();
}

// Builds the backup content from the subclient content. The filters are attached first, so that
// AddItem drops what they cover. Cache DB monikers are skipped, "/" expands to the local volumes,
// and directories get a trailing slash. The first failing step returns its error.
CYqError CsFileSystemSnapshotBase::BuildBackupContent()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    if (!bag.m_ptrBackupContent || !bag.m_ptrSubclientContent) {
        // The content query creates both lists; a caller that skipped it gets an error.
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Content lists are not created.");
    }
    CsSnapContent& backupContent = *bag.m_ptrBackupContent;
    // Following mount points is switched on before any item is added, so it applies to every item.
    if (bag.IsFollowMountPoints()) {
        backupContent.AddOptions(CSSNAP_CONTENT_OPTION_NESTED_CONTENT);
    }

    // The filters take effect while the content is built: AddItem skips what they cover.
    const struct {
        boost::shared_ptr<CsSnapContent> CsJobBag::*list;
        BFilterNodeState state;
    } attachments[] = {
        {&CsJobBag::m_ptrFilterNoDirs, BFILTER_NODE_STATE_EXCLUDE},
        {&CsJobBag::m_ptrFilterNoDirsPrune, BFILTER_NODE_STATE_EXCLUDE},
        {&CsJobBag::m_ptrFilterExtraExclude, BFILTER_NODE_STATE_EXCLUDE},
        {&CsJobBag::m_ptrFilterNoFiles, BFILTER_NODE_STATE_EXCLUDE},
        {&CsJobBag::m_ptrFilterYesDirsNoPrune, BFILTER_NODE_STATE_INCLUDE_NO_PRUNE},
    };
    // A failed attachment stops the step before any content is added.
    for (const auto& attachment : attachments) {
        CYqError result = backupContent.AddFilterItems(attachment.state, bag.*attachment.list);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }

    CsSnapContent& subclientContent = *bag.m_ptrSubclientContent;
    for (CsSnapContent::ItemIterator it = subclientContent.ItemListBegin(); it != subclientContent.ItemListEnd();
         ++it) {
        std::string text = (*it)->AsString();
        if (CacheDBMgr::IsCacheDBMoniker(text)) {
            ZTLOG(LOG_TRACE, "Skipping Cache DB Moniker in base class [%s].", text.c_str());
            continue;
        }
        // A lone "/" marks the job as the default subclient, and it is replaced by the local
        // volumes instead of being added as itself.
        if (FXString::MatchesNoCase(text, "/")) {
            bag.CBag::Write(ZTPYMSnapJobConfig::idJobOptionDefaultSubclient, true);
            CYqError result = AddLocalVolumes();
            if (result.IsError()) {
                return result.Push(FXLOC);
            }
            continue;
        }
        // A directory gets a trailing "/" unless it is empty, a System State marker or already
        // ends in one. For example, an existing directory "/home" becomes "/home/", while "/home/"
        // stays as it is. The empty check has to come first, because it guards the index of the
        // last character.
        if (!text.empty() && !IsSystemStateString(text) && CYqPath(text.c_str()).IsDirectory() &&
            text[text.size() - 1] != '/') {
            text += "/";
        }
        ZTLOG(LOG_INFO, "Possibly adding [%s] to backup content, checking...", text.c_str());
        CYqError result = backupContent.AddItem(text);
        if (result.IsError()) {
            return result.Push(FXLOC);
        }
    }
    backupContent.PrintContent();
    return CYqError::Success();
}

// Decides whether this job backs up System State and writes that choice to the bag on every path,
// false included. Empty or missing content gives false. ForceBlocklevelSystemState gives true
// whatever the content holds. Otherwise, EnableSystemStateGlimmerlock only marks support, and a
// supported agent gives true only if some item, after trimming its leading slashes, is a marker,
// as "/[System State]" is.
CYqError CsFileSystemSnapshotBase::GetSystemStateOptionFromContent()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    bool backupSystemState = false;
    ZTPlatformInfo settings;
    // The settings object takes the process's focus before the two settings are read through it.
    settings.setFocus(ZTPI_Focus::getFocus().c_str());
    if (!bag.m_ptrBackupContent || bag.m_ptrBackupContent->IsEmpty()) {
        ZTLOG(LOG_INFO, "Subclient content empty.");
    } else if (IsSettingOn(settings, "ForceBlocklevelSystemState")) {
        ZTLOG(LOG_INFO, "Forcing System State content for block level backup via registry override");
        bag.SetSystemStateSupported(true);
        backupSystemState = true;
    } else {
        if (IsSettingOn(settings, "EnableSystemStateGlimmerlock")) {
            ZTLOG(LOG_INFO, "Force enabling System State support for this agent (not force adding, however).");
            bag.SetSystemStateSupported(true);
        }
        if (!bag.IsSystemStateSupported()) {
            ZTLOG(LOG_TRACE, "System State not supported for this agent, exiting content check.");
        } else {
            CsSnapContent& content = *bag.m_ptrBackupContent;
            for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
                std::string text = (*it)->AsString();
                // The content may hold the marker with a slash in front, which IsSystemStateString
                // would not match.
                FXString::TrimLeft(text, "/");
                if (IsSystemStateString(text)) {
                    ZTLOG(LOG_INFO, "System state option found in content list.");
                    backupSystemState = true;
                    break;
                }
            }
        }
    }
    bag.SetBackupSystemState(backupSystemState);
    if (!backupSystemState) {
        ZTLOG(LOG_INFO, "System state option not given in content list.");
    }
    return CYqError::Success();
}

// Applies the NoDirs exclude, the YesDirsNoPrune include, the NoDirsPrune exclude and the extra
// exclude, in that order, to the built content. The chain stops at the first error, so no later
// filter is applied after one fails. Only the content list is checked for existence here; the
// filter pointers are passed on as they are.
CYqError CsFileSystemSnapshotBase::FilterBackupContent()
{
    ZTLOG_TRACE_IN();
    CsJobBag& bag = *m_ptrJobBag;
    if (!bag.m_ptrBackupContent) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_FAILED, "Content lists are not created.");
    }
    CsSnapContent& content = *bag.m_ptrBackupContent;
    CYqError result = content.ApplyExcludeFilter(bag.m_ptrFilterNoDirs);
    if (!result.IsError()) {
        result = content.ApplyIncludeFilter(bag.m_ptrFilterYesDirsNoPrune);
    }
    if (!result.IsError()) {
        result = content.ApplyExcludeFilter(bag.m_ptrFilterNoDirsPrune);
    }
    if (!result.IsError()) {
        result = content.ApplyExcludeFilter(bag.m_ptrFilterExtraExclude);
    }
    if (result.IsError()) {
        return result.Push(FXLOC);
    }
    content.PrintContent();
    return CYqError::Success();
}
