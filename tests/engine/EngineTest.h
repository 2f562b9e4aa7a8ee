// The fixture of the driver and ordering tests: emptied stand-ins, a captured log and a probe
// backup (tests/engine/ProbeBackup.h) connected to the job manager as job 42.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "content/CsSnapContent.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "tests/StandInTest.h"
#include "tests/engine/ProbeBackup.h"

class EngineTest : public StandInTest {
protected:
    static const long long kJobId = 42;

    void SetUp() override
    {
        StandInTest::SetUp();
        FreshJob();
    }

    // Empties the stand-ins and starts over with a new probe for the next case of a table: the
    // step named `failing` fails, and the job manager asks the job to stop while `quitting` runs
    // (either may be empty).
    void FreshJob(const std::string& failing = "", const std::string& quitting = "")
    {
        CallPoints::Instance().Reset();
        m_Probe.reset(new ProbeBackup);
        m_Probe->ConnectJobManager(kJobId);
        if (!failing.empty()) {
            m_Probe->Fail(failing);
        }
        if (!quitting.empty()) {
            m_Probe->QuitAfter(quitting);
        }
    }
    void TearDown() override
    {
        m_Probe.reset();
        StandInTest::TearDown();
    }

    // Offline mode: the job bag holds no job-manager client, as after "-njm".
    void GoOffline()
    {
        m_Probe->Bag().m_ptrBkpJobClient.reset();
        m_Probe->Bag().m_ptrJobCtrlClient.reset();
        m_Probe->Bag().CBag::Write("JobOptionOfflineBackupMode", true);
    }

    // A backup content of plain items; only the paths listed in `masters` lead a content group
    // (a list makes every item it adds a leader).
    void SetContent(const std::vector<std::string>& paths, const std::vector<std::string>& masters)
    {
        CsSnapContentPtr content(new CsSnapContent);
        for (std::string path : paths) {
            CYqError added = content->AddItem(path);
            ASSERT_FALSE(added.IsError()) << added.AsString();
        }
        for (CsSnapContent::ItemIterator it = content->ItemListBegin(); it != content->ItemListEnd(); ++it) {
            const std::string path = (*it)->AsString();
            (*it)->SetContentGroupMasterItem(std::find(masters.begin(), masters.end(), path) != masters.end());
        }
        m_Probe->Bag().m_ptrBackupContent = content;
    }

    // The pending causes and events the job bag has queued, as "type:code".
    std::vector<std::string> Queued() const
    {
        std::vector<std::string> out;
        for (const EventMessageItem_t& event : m_Probe->Bag().m_EventMessages) {
            out.push_back(std::to_string(event.m_Type) + ":0x" + ToHex(event.m_EventId));
        }
        return out;
    }

    static std::string ToHex(int code)
    {
        char text[16];
        snprintf(text, sizeof(text), "%x", static_cast<unsigned int>(code));
        return text;
    }

    static unsigned int Polls() { return ZTJobManagerStore::Instance().QuitPolls(); }

    std::unique_ptr<ProbeBackup> m_Probe;
};
