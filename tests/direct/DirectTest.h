// The fixture of the simple and direct backup tests: emptied stand-ins, a captured log, a mount
// table of two LUNs (/dev/sdb1 on /mnt/lun1, /dev/sdc1 on /mnt/lun2) and a backup object of the
// kind under test, set straight into its bags: job 345 of client 7, application 35 of type 29,
// Tarnhold 2, reference time 678, an incremental backup on engine 0x20, connected to the job
// manager so that its quit polls count.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/CsSnapContent.h"
#include "context/ZTPYMSnapJobConfig.h"
#include "platform/core/CallPoints.h"
#include "platform/jobmanager/ZTBkpJobClient.h"
#include "platform/jobmanager/ZTJobCtrlClient.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "platform/snapmanager/ZTSnapClientAPI.h"
#include "tests/StandInTest.h"
#include "tests/plugins/MountTableFixture.h"

// The backup class with its bags and phase fields in reach of the test.
template <typename Backup>
class Open : public Backup {
public:
    using Backup::Backup;
    using CsFileSystemSnapshotBase::m_ptrJobBag;
    using CsFileSystemSnapshotBase::m_ptrSnapBag;
    using CsFileSystemSnapshot::m_SelectContentPhases;
    using CsFileSystemSnapshot::m_SelectVolumePhases;
};

template <typename Backup>
class DirectFamilyTest : public StandInTest {
protected:
    static const long long kJobId = 345;

    void SetUp() override
    {
        StandInTest::SetUp();
        NewJob();
    }
    void TearDown() override
    {
        m_Backup.reset();
        m_Mounts.reset();
        StandInTest::TearDown();
    }

    // Empties the stand-ins and starts over with a new backup object, the job and the two LUNs
    // as content, for the next case of a table.
    void NewJob()
    {
        m_Backup.reset();
        CallPoints::Instance().Reset();
        m_Mounts.reset(new MountTableFixture);
        m_Mounts->Add("/dev/sda1", "/", "ext4");
        m_Mounts->Add("/dev/sdb1", "/mnt/lun1", "ext4");
        m_Mounts->Add("/dev/sdc1", "/mnt/lun2", "xfs");
        m_Backup.reset(new Open<Backup>());
        CsJobBag& bag = Bag();
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoJobID, kJobId);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoClientID, 7);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppID, 35);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoAppTypeID, 29);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoInstanceID, 3);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoTarnholdID, 2);
        bag.SetValue(ZTPYMSnapJobConfig::idJobInfoSnapEngineType, 0x20);
        bag.SetJobRefTime(678);
        bag.SetBackupType(2);
        bag.m_ptrBkpJobClient.reset(new ZTBkpJobClient());
        bag.m_ptrBkpJobClient->init("cs1", kJobId, 0, 0, false, "token");
        bag.m_ptrJobCtrlClient.reset(new ZTJobCtrlClient(0));
        bag.m_ptrJobCtrlClient->Init2(kJobId, "cs1", 0, 0, "token", nullptr);
        SetContent({"/mnt/lun1", "/mnt/lun2"});
    }

    void GoOffline()
    {
        Bag().m_ptrBkpJobClient.reset();
        Bag().m_ptrJobCtrlClient.reset();
    }

    void SetContent(const std::vector<std::string>& texts)
    {
        CsSnapContentPtr content(new CsSnapContent);
        for (std::string text : texts) {
            CYqError added = content->AddItem(text);
            ASSERT_FALSE(added.IsError()) << added.AsString();
        }
        Bag().m_ptrBackupContent = content;
    }

    std::vector<CsSnapItemPtr> Items()
    {
        CsSnapContentPtr content = Bag().m_ptrBackupContent;
        return std::vector<CsSnapItemPtr>(content->ItemListBegin(), content->ItemListEnd());
    }

    CsJobBag& Bag() { return *m_Backup->m_ptrJobBag; }
    SMVolSnapInfo& Request() { return *m_Backup->m_ptrSnapBag->m_ptrVolSnapInfo; }

    // The snapshot manager's operations so far, each as "<operation>:<op mode>".
    static std::vector<std::string> Operations()
    {
        std::vector<std::string> out;
        for (const ZTSnapRequestRecord& record : ZTSnapClientAPI::Requests()) {
            out.push_back(record.operation + ":" + std::to_string(static_cast<int>(record.opMode)));
        }
        return out;
    }
    static std::vector<ZTSnapRequestRecord> RequestsOf(const std::string& operation)
    {
        std::vector<ZTSnapRequestRecord> out;
        for (const ZTSnapRequestRecord& record : ZTSnapClientAPI::Requests()) {
            if (record.operation == operation) {
                out.push_back(record);
            }
        }
        return out;
    }

    std::unique_ptr<MountTableFixture> m_Mounts;
    std::unique_ptr<Open<Backup>> m_Backup;
};
