// The fixture of the content, filter-file and properties tests: the framework fixture with a
// mount table of the test's own ("/" only, until a test mounts more), helpers to set the
// subclient's content and filters and to read files, and the line collector of the backup object
// in reach.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "framework/CsFileSystemSnapShotFilterFile.h"
#include "tests/framework/FrameworkTest.h"
#include "tests/plugins/MountTableFixture.h"

// The collector is a protected member; this names it without widening TestBackup.
struct CollectorAccess : CsFileSystemSnapshotBase {
    static CsFileSystemSnapShotFilterFile* Of(CsFileSystemSnapshotBase& backup)
    {
        return backup.*(&CollectorAccess::m_pFilterFileCollector);
    }
};

class ContentFixture : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        m_Mounts.Add("/dev/sda1", "/", "ext4");
    }

    // The subclient's content and nodirs lines and its filters by kind.
    void SetSubclient(const std::vector<std::string>& content, const std::vector<std::string>& noDirs = {},
                      const std::map<int, std::vector<std::string>>& filters = {})
    {
        ZTManagementStore::Instance().UpdateSubclient(35, [&](ZTSubclientRecord& r) {
            r.content = content;
            r.noDirs = noDirs;
            r.filters = filters;
        });
    }

    // Command line, job objects and options: what the content step needs before it runs.
    void PrepareJob(const std::vector<std::string>& extra = {})
    {
        ConnectJob(extra);
        CYqError options = m_Backup->RetrieveJobOptions();
        ASSERT_FALSE(options.IsError()) << options.AsString();
    }

    // The content forms of a list's items, in order.
    static std::vector<std::string> Texts(const CsSnapContentPtr& list)
    {
        std::vector<std::string> texts;
        for (CsSnapContent::ItemIterator it = list->ItemListBegin(); it != list->ItemListEnd(); ++it) {
            texts.push_back((*it)->AsString());
        }
        return texts;
    }
    // The raw forms: what the content step handed to the list.
    static std::vector<std::string> RawTexts(const CsSnapContentPtr& list)
    {
        std::vector<std::string> texts;
        for (CsSnapContent::ItemIterator it = list->ItemListBegin(); it != list->ItemListEnd(); ++it) {
            texts.push_back((*it)->AsRawString());
        }
        return texts;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool IsRegularFile(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    CsFileSystemSnapShotFilterFile* Collector() { return CollectorAccess::Of(*m_Backup); }

    MountTableFixture m_Mounts;
};
