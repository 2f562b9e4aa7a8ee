// The fixture of the UNIX set-up tests: the framework's world with its one job (see
// tests/framework/FrameworkTest.h), a UNIX backup object whose members a test may reach
// (tests/unix/TestUNIXBackup.h), a mount table of the test's own and folders to mount in it.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "content/CsFileSystemUNIXSnapContent.h"
#include "tests/framework/FrameworkTest.h"
#include "tests/plugins/MountTableFixture.h"
#include "tests/unix/TestUNIXBackup.h"

// The name the set-up tests knew the UNIX backup by.
using TestUnixBackup = TestUNIXBackup;

class UnixSetupTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // The reset of the stand-ins brought the machine's table back: start from an empty one.
        MountTable::Instance().Inject({});
        m_Unix.reset(new TestUNIXBackup);
    }
    void TearDown() override
    {
        m_Unix.reset();
        FrameworkTest::TearDown();
    }

    // Starts one case of a table afresh: the framework's fresh case, an empty mount table and a
    // new UNIX backup object.
    void FreshCase() override
    {
        FrameworkTest::FreshCase();
        MountTable::Instance().Inject({});
        m_Unix.reset(new TestUNIXBackup);
    }
    // The name tests knew FreshCase by.
    void ResetStandIns() { FreshCase(); }

    // The command line and the job objects of the UNIX object for job 1234 of 2:35.
    CYqError Connect(const std::vector<std::string>& extra = {})
    {
        m_UnixArgs.assign(1, "ZtPYMSnapBackup");
        for (const std::string& arg : JobArgs(extra)) {
            m_UnixArgs.push_back(arg);
        }
        m_UnixArgv.clear();
        for (std::string& arg : m_UnixArgs) {
            m_UnixArgv.push_back(&arg[0]);
        }
        m_UnixArgv.push_back(nullptr);
        CYqError result = m_Unix->ParseCommandlineArgs(static_cast<int>(m_UnixArgs.size()), m_UnixArgv.data());
        if (result.IsError()) {
            return result;
        }
        return m_Unix->InitializeJobObjects();
    }

    // A folder of the test, mounted in the test's mount table when `mounted`.
    std::string Folder(const std::string& name, bool mounted)
    {
        std::string path = m_Folders.Path() + "/" + name;
        mkdir(path.c_str(), 0700);
        if (mounted) {
            m_Mounts.Add("/dev/test-" + name, path, "ext4");
        }
        return path;
    }

    static void Touch(const std::string& path)
    {
        FILE* file = fopen(path.c_str(), "w");
        if (file != nullptr) {
            fclose(file);
        }
    }

    // A backup content of UNIX items for the given paths, in the job bag.
    void SetBackupContent(const std::vector<std::string>& paths)
    {
        boost::shared_ptr<CsSnapContent> content(new CsFileSystemUNIXSnapContent);
        for (std::string path : paths) {
            CYqError added = content->AddItem(path);
            ASSERT_FALSE(added.IsError()) << added.AsString();
        }
        m_Unix->Bag().m_ptrBackupContent = content;
    }

    // The raw forms of the backup content, in order.
    std::vector<std::string> BackupContent()
    {
        std::vector<std::string> paths;
        CsSnapContent& content = *m_Unix->Bag().m_ptrBackupContent;
        for (CsSnapContent::ItemIterator it = content.ItemListBegin(); it != content.ItemListEnd(); ++it) {
            paths.push_back((*it)->AsRawString());
        }
        return paths;
    }

    TempDir m_Folders;
    MountTableFixture m_Mounts;
    std::unique_ptr<TestUNIXBackup> m_Unix;

private:
    std::vector<std::string> m_UnixArgs;
    std::vector<char*> m_UnixArgv;
};
