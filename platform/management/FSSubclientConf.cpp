/*
 * Keeps a snapshot of one application's subclient records and hands their content or nodirs lines
 * to an FSCallback one line at a time. load reads the application's own record from
 * ZTManagementStore; when that record names a backup set, the records sharing its Tarnhold, client
 * and backup-set ids replace it. dirnames and nodirs share Deliver, which looks names up in that
 * snapshot, so both answer -1 until a load succeeds. The overlap setting is read at delivery time,
 * so it may be changed before or after load.
 */
#include "platform/management/FSSubclientConf.h"

#include "platform/management/ApplicationId.h"
#include "platform/core/CallPoints.h"
#include "platform/core/FXFormat.h"

namespace {
// A negative scripted code is answered as it is, and zero or a positive code becomes -1, so a
// failure never reads as success: code -5 answers -5, code 3 answers -1.
int FailureCode(const CallFailure& failure) { return failure.code < 0 ? static_cast<int>(failure.code) : -1; }

bool SameBackupSet(const ZTSubclientRecord& a, const ZTSubclientRecord& b)
{
    return a.tarnholdId == b.tarnholdId && a.clientId == b.clientId && a.backupSetId == b.backupSetId;
}
}  // namespace

FSSubclientConf::FSSubclientConf() : m_AllowOverlap(false), m_Loaded(false), m_AsOfTime(0) {}

FSSubclientConf::~FSSubclientConf() {}

void FSSubclientConf::setAllowOverlapSCContent(bool allow)
{
    if (CallPoints::Instance().Enter("FSSubclientConf::setAllowOverlapSCContent", allow ? "true" : "false")) {
        return;
    }
    m_AllowOverlap = allow;
}

int FSSubclientConf::load(ApplicationId* application, unsigned long asOfTime)
{
    std::string detail = application ? FXFormat("app=%lu time=%lu", application->getAppId(), asOfTime)
                                     : FXFormat("app=null time=%lu", asOfTime);
    boost::optional<CallFailure> failure = CallPoints::Instance().Enter("FSSubclientConf::load", detail);
    if (failure) {
        return FailureCode(*failure);
    }
    if (application == nullptr) {
        return -1;
    }
    // A record holds its subclient's whole content: each one the configuration keeps is copied
    // once, and no other is.
    ZTManagementStore& store = ZTManagementStore::Instance();
    std::vector<ZTSubclientRecord> subclients;
    boost::optional<ZTSubclientRecord> backupSet;  // the ids of the own record's backup set
    // Called with the application's own record. Without a backup set, the record itself becomes
    // the whole snapshot. With one, only its three ids are kept, as the key for the query below.
    auto readOwn = [&subclients, &backupSet](const ZTSubclientRecord& own) {
        if (!own.backupSetId) {
            subclients.push_back(own);
            return;
        }
        backupSet.emplace();
        backupSet->tarnholdId = own.tarnholdId;
        backupSet->clientId = own.clientId;
        backupSet->backupSetId = own.backupSetId;
    };
    // A failed read drops the earlier snapshot too, so dirnames and nodirs answer -1 until the
    // next successful load.
    if (!store.ReadSubclient(application->getAppId(), readOwn)) {
        m_Loaded = false;
        m_Subclients.clear();
        return -2;
    }
    if (backupSet) {
        subclients = store.Subclients(
            [&backupSet](const ZTSubclientRecord& record) { return SameBackupSet(record, *backupSet); });
    }
    // Swapped in only after every read succeeded; the old records leave with the local vector.
    m_Subclients.swap(subclients);
    m_AsOfTime = asOfTime;
    m_Loaded = true;
    return 0;
}

const ZTSubclientRecord* FSSubclientConf::Find(const char* subclientName) const
{
    for (const ZTSubclientRecord& record : m_Subclients) {
        if (record.name && *record.name == subclientName) {
            return &record;
        }
    }
    return nullptr;
}

int FSSubclientConf::Deliver(const char* point, FSCallback* callback, const char* subclientName, bool content)
{
    boost::optional<CallFailure> failure =
        CallPoints::Instance().Enter(point, subclientName ? subclientName : "(null)");
    if (failure) {
        return FailureCode(*failure);
    }
    if (!m_Loaded || callback == nullptr || subclientName == nullptr) {
        return -1;
    }
    const ZTSubclientRecord* subclient = Find(subclientName);
    if (subclient == nullptr) {
        return -1;
    }
    // Copies, so that a callback cannot change what is being walked.
    std::vector<std::string> lines = content ? subclient->content : subclient->noDirs;
    // For a record marked default with overlap not allowed, its nodirs lines gain the content of
    // every other record, told apart by address. A record whose default flag is unset counts as
    // not default.
    if (!content && !m_AllowOverlap && subclient->isDefault.value_or(false)) {
        for (const ZTSubclientRecord& other : m_Subclients) {
            if (&other != subclient) {
                lines.insert(lines.end(), other.content.begin(), other.content.end());
            }
        }
    }
    for (const std::string& line : lines) {
        callback->putLine(line.c_str());
    }
    return 0;
}

int FSSubclientConf::dirnames(FSCallback* callback, const char* subclientName)
{
    return Deliver("FSSubclientConf::dirnames", callback, subclientName, true);
}

int FSSubclientConf::nodirs(FSCallback* callback, const char* subclientName)
{
    return Deliver("FSSubclientConf::nodirs", callback, subclientName, false);
}
