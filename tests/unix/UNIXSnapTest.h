// The fixture of the UNIX snapshot-step tests: emptied stand-ins, a captured log, a mount table
// of the test's own and a UNIX backup object (tests/unix/TestUNIXBackup.h) whose job bag and snap
// bag the test fills directly, as the set-up steps would have left them: these tests need no
// world. A table test starts each case with FreshCase().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/CsFileSystemUNIXSnapContent.h"
#include "platform/os/MountTable.h"
#include "tests/StandInTest.h"
#include "tests/unix/TestUNIXBackup.h"

class UNIXSnapTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        NewBackup();
    }
    void TearDown() override
    {
        m_Backup.reset();
        StandInTest::TearDown();
    }

    // Starts one case of a table afresh: every stand-in emptied (the mount table back to the
    // machine's), the log cleared and a new backup object with an empty UNIX content.
    void FreshCase()
    {
        Calls().Reset();
        m_Log->Clear();
        NewBackup();
    }

    // A new backup object with an empty UNIX content. There is no management server: the
    // subclient-property collection and the array check answer success until a test scripts
    // otherwise.
    void NewBackup()
    {
        m_Backup.reset(new TestUNIXBackup);
        m_Backup->Bag().m_ptrBackupContent.reset(new CsFileSystemUNIXSnapContent);
        m_Backup->m_PropertyCollection = CYqError::Success();
        m_Backup->m_ArrayCheck = CYqError::Success();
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
