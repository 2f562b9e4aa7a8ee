// The subclient-configuration loader: reads the content and nodirs lines of the subclients of an
// application's backup set from the management server (ZTManagementStore) and hands them out,
// line by line, through an FSCallback.
//
// What holds:
//   - load(application, asOf) takes a snapshot of the subclients of the application's backup set:
//     the records with the Tarnhold id, client and backup set of the application's own record
//     (that record alone when it names no backup set). Later changes of the store are seen only
//     by the next load. The store keeps the current configuration only, so the time selects
//     nothing; it is kept (AsOfTime) and journaled. Answers 0; -1 for a null application, -2
//     when the store has no record for the application (the earlier snapshot is dropped);
//   - dirnames(callback, name) calls putLine once for each content line of the loaded subclient
//     of that name (names compare exactly), in order, and answers 0; nodirs does the same with
//     its nodirs lines. Both answer -1 and deliver nothing before a successful load, for a null
//     callback or name, or when no loaded subclient has the name. What putLine answers does not
//     stop the delivery;
//   - overlapping content: unless setAllowOverlapSCContent(true) was called, the default
//     subclient of the backup set does not take what the set's other subclients name: their
//     content lines follow its own nodirs lines, in application-id order. With overlap allowed
//     every subclient's nodirs lines are its own.
// Call points: "FSSubclientConf::setAllowOverlapSCContent" (a scripted failure leaves the setting
// as it was), "FSSubclientConf::load" (detail: application id and time), "FSSubclientConf::dirnames"
// and "FSSubclientConf::nodirs" (detail: the name). A scripted failure of the last three answers
// its code when that is negative, else -1, and loads or delivers nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/management/FSCallback.h"
#include "platform/management/ZTManagementStore.h"

class ApplicationId;

class FSSubclientConf {
public:
    FSSubclientConf();
    ~FSSubclientConf();
    FSSubclientConf(const FSSubclientConf&) = delete;
    FSSubclientConf& operator=(const FSSubclientConf&) = delete;

    void setAllowOverlapSCContent(bool allow);
    int load(ApplicationId* application, unsigned long asOfTime);
    int dirnames(FSCallback* callback, const char* subclientName);
    int nodirs(FSCallback* callback, const char* subclientName);

    // For inspection.
    bool IsOverlapAllowed() const { return m_AllowOverlap; }
    bool IsLoaded() const { return m_Loaded; }
    unsigned long AsOfTime() const { return m_AsOfTime; }

private:
    const ZTSubclientRecord* Find(const char* subclientName) const;
    int Deliver(const char* point, FSCallback* callback, const char* subclientName, bool content);

    bool m_AllowOverlap;
    bool m_Loaded;
    unsigned long m_AsOfTime;
    std::vector<ZTSubclientRecord> m_Subclients;  // the backup set, in application-id order
};
