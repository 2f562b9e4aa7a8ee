// The fixture of the UNIX snapshot-step tests: emptied stand-ins, a captured log, a mount table
// of the test's own and a UNIX backup object whose job bag and snap bag the test fills directly,
// as the set-up steps would have left them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/CsFileSystemUNIXSnapContent.h"
#include "platform/os/MountTable.h"
#include "tests/StandInTest.h"
#include "unix/CsFileSystemUNIXSnapshotBackup.h"

// The UNIX backup with its state in reach of the tests.
class TestUNIXBackup : public CsFileSystemUNIXSnapshotBackup {
public:
    using CsFileSystemUNIXSnapshotBackup::m_bBlockLevel;
    using CsFileSystemUNIXSnapshotBackup::m_bBlockLevelMetadata;
    using CsFileSystemUNIXSnapshotBackup::m_bDCFreezeDone;
    using CsFileSystemUNIXSnapshotBackup::m_bDDRSnap;
    using CsFileSystemUNIXSnapshotBackup::m_bNasClient;
    using CsFileSystemUNIXSnapshotBackup::m_bUseCloneEngineOnly;
    using CsFileSystemUNIXSnapshotBackup::m_DDRDestMap;
    using CsFileSystemUNIXSnapshotBackup::m_DDRSrcDirs;
    using CsFileSystemUNIXSnapshotBackup::m_PreSnapMountPathTimes;
    using CsFileSystemUNIXSnapshotBackup::m_ptrJobBag;
    using CsFileSystemUNIXSnapshotBackup::m_UseSoftwareProvider;
    using CsFileSystemUNIXSnapshotBackup::m_ptrSnapBag;

    using CsFileSystemUNIXSnapshotBackup::m_ptrPluginSequencer;

    CsJobBag& Bag() { return *m_ptrJobBag; }
    SMVolSnapInfo& Record() { return *m_ptrSnapBag->m_ptrVolSnapInfo; }

    // The subclient-property collection and the array check, as a test scripts them.
    CYqError EnumerateSubClientProperties() override
    {
        ++m_nPropertyCollections;
        return m_PropertyCollection;
    }
    CYqError ValidateArrayToClientAssociation() override
    {
        CallPoints::Instance().Enter("test::ValidateArrayToClientAssociation");
        return m_ArrayCheck;
    }

    int m_nPropertyCollections = 0;
    CYqError m_PropertyCollection;
    CYqError m_ArrayCheck;
};

class UNIXSnapTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        m_Backup.reset(new TestUNIXBackup);
        m_Backup->Bag().m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
    }
    void TearDown() override
    {
        m_Backup.reset();
        StandInTest::TearDown();
    }

    // Replaces the mount table with these mount directories, in table order.
    static void InjectMounts(const std::vector<std::string>& mountDirs)
    {
        std::vector<MountTableEntry> entries;
        for (const std::string& dir : mountDirs) {
            MountTableEntry entry;
            entry.device = "/dev/test" + std::to_string(entries.size());
            entry.mountDir = dir;
            entry.fsType = "ext4";
            entry.options = "rw";
            entry.index = static_cast<long long>(entries.size());
            entries.push_back(entry);
        }
        MountTable::Instance().Inject(entries);
    }

    // Adds content items as the set-up steps would; the test fails when one is refused.
    void AddContent(const std::vector<std::string>& texts)
    {
        for (std::string text : texts) {
            CYqError added = m_Backup->Bag().m_ptrBackupContent->AddItem(text);
            ASSERT_FALSE(added.IsError()) << added.AsString();
        }
    }

    // The content texts (mount points) of the backup content, in order.
    std::vector<std::string> Content() const
    {
        std::vector<std::string> out;
        CsSnapContent& content = *m_Backup->Bag().m_ptrBackupContent;
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            out.push_back((*it)->AsString());
        }
        return out;
    }

    void AddVolume(const std::string& sourcePath, long long archFileId = 0)
    {
        SMVolumeInfo volume;
        volume.setSourcePath(sourcePath);
        volume.setArchFileId(archFileId);
        m_Backup->Record().addVolume(volume, true);
    }

    std::unique_ptr<TestUNIXBackup> m_Backup;
};
