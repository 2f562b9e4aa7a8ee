// Content validation of UNIX jobs: NAS clients on NFS only, no differential block level, and the
// block-level content checks (devices, mounted volumes, folders, empty volumes).
#include <unistd.h>

#include "platform/core/FXErrorUtil.h"
#include "platform/core/ZTConfigStore.h"
#include "platform/jobmanager/App_MiscOptions.h"
#include "platform/jobmanager/ZTJobManagerStore.h"
#include "tests/unix/UnixSetupTest.h"

namespace {

class UnixContentValidationTest : public UnixSetupTest {
protected:
    // The critical events the backup object sent, each as its code and its first argument.
    std::vector<std::pair<int, std::string>> CriticalEvents()
    {
        // Every event record is read and only the critical ones are kept. An event with no
        // arguments gives an empty string, so callers can search its text without indexing past
        // args.
        std::vector<std::pair<int, std::string>> events;
        for (const ZTJMRecord& record : ZTJobManagerStore::Instance().Records(ZTJMRecord::Event)) {
            if (record.kind == ZTJM_EVENT_CRITICAL) {
                events.emplace_back(record.code, record.args.empty() ? std::string() : record.args[0]);
            }
        }
        return events;
    }
};

TEST_F(UnixContentValidationTest, NasClientsBackUpNfsPathsOnly)
{
    const std::string nfs = Folder("nfs", false);
    const std::string local = Folder("local", false);
    m_Mounts.Add("filer:/export", nfs, "nfs4");
    m_Mounts.Add("/dev/sdb1", local, "ext4");

    struct {
        std::vector<std::string> content;
        bool expectError;
    } cases[] = {{{nfs}, false}, {{nfs, local}, true}};
    for (const auto& c : cases) {
        // The same backup object serves both cases, so its events are cleared first. Otherwise the
        // second case would also count the events of the first.
        m_Unix->Bag().m_EventMessages.clear();
        m_Unix->m_bNasClient = true;
        boost::shared_ptr<CsSnapContent> content(new CsSnapContent);
        for (std::string path : c.content) {
            content->AddItem(path);
        }
        m_Unix->Bag().m_ptrSubclientContent = content;

        CYqError result = m_Unix->ValidateSubclientContent();
        EXPECT_EQ(result.IsError(), c.expectError) << result.AsString();
        if (c.expectError) {
            EXPECT_TRUE(Says(result, "does not support backups of non-NFS paths"));
            ASSERT_EQ(m_Unix->Bag().m_EventMessages.size(), 1u);
            EXPECT_EQ(m_Unix->Bag().m_EventMessages[0].m_EventId, 0x3900014b);
        } else {
            EXPECT_TRUE(m_Unix->Bag().m_EventMessages.empty());
        }
    }
}

TEST_F(UnixContentValidationTest, RefusesDifferentialBlockLevelBackups)
{
    // Backup type 4 with block level is refused and logged. Type 2 on the same object passes, and
    // the backup type is the only thing changed between the two calls.
    m_Unix->SetBlockLevelFromFactory(true);
    m_Unix->Bag().SetBackupType(4);
    CYqError result = m_Unix->ValidateSubclientContent();
    EXPECT_TRUE(Says(result, "Differential backups not supported with block level backups")) << result.AsString();
    EXPECT_TRUE(m_Log->Contains("It's not possible to run Differential Block level backups", LOG_ERROR));

    m_Unix->Bag().SetBackupType(2);
    EXPECT_FALSE(m_Unix->ValidateSubclientContent().IsError());
}

// Names are joined under the case's root unless they start with "/". A null expectError means
// success. expectKept is the content left after validation, and expectEmptyVolumeEvents is the
// number of critical events expected.
struct BlockLevelCase {
    const char* name;
    std::vector<std::string> content;  // names of the fixture's paths (see the test)
    const char* expectError;
    std::vector<std::string> expectKept;
    size_t expectEmptyVolumeEvents;
};

TEST_F(UnixContentValidationTest, BlockLevelTakesDevicesAndMountedVolumesOnly)
{
    // For example, {"empty", "data"} leaves only data and raises one event. A volume holding just
    // an empty lost+found is dropped with no error. A folder inside a volume, and a path that does
    // not exist, fail the check.
    const BlockLevelCase cases[] = {
        {"a device", {"/dev/null"}, nullptr, {"/dev/null"}, 0},
        {"a volume with data", {"data"}, nullptr, {"data"}, 0},
        {"a folder of a volume", {"data/folder"}, "Folders are not eligible contents for block level backups", {}, 0},
        {"an empty volume", {"empty", "data"}, nullptr, {"data"}, 1},
        {"a volume with only an empty lost+found", {"lostfound"}, nullptr, {}, 1},
        {"a path that does not exist", {"data/missing"}, "stat failed for ", {}, 0},
    };
    for (const BlockLevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from reset state and a new root, so mounts and events of earlier cases
        // do not carry over.
        ResetStandIns();
        TempDir root;
        const std::string base = root.Path();
        // Makes a directory under the root and registers it as its own ext4 mount. As a result
        // data, empty and lostfound are volumes, while data/folder is only a folder inside data.
        auto mount = [&](const std::string& name) {
            const std::string path = base + "/" + name;
            mkdir(path.c_str(), 0700);
            m_Mounts.Add("/dev/test-" + name, path, "ext4");
            return path;
        };
        mkdir((mount("data") + "/folder").c_str(), 0700);
        mount("empty");
        mkdir((mount("lostfound") + "/lost+found").c_str(), 0700);
        // Absolute names such as "/dev/null" pass unchanged. Every name must be non-empty, since
        // its first character is read.
        auto path = [&](const std::string& name) { return name[0] == '/' ? name : base + "/" + name; };

        std::vector<std::string> content;
        for (const std::string& name : c.content) {
            content.push_back(path(name));
        }
        SetBackupContent(content);
        m_Unix->SetBlockLevelFromFactory(true);

        CYqError result = m_Unix->ValidateBackupContent();
        if (c.expectError != nullptr) {
            EXPECT_TRUE(Says(result, c.expectError)) << result.AsString();
            // For the error cases only the message is checked, not the kept content or the events.
            continue;
        }
        ASSERT_FALSE(result.IsError()) << result.AsString();
        std::vector<std::string> kept;
        for (const std::string& name : c.expectKept) {
            kept.push_back(path(name));
        }
        EXPECT_EQ(BackupContent(), kept);
        std::vector<std::pair<int, std::string>> events = CriticalEvents();
        // There is one critical event per dropped empty volume. Each carries the code 0x600003a
        // and text containing " as no data found".
        ASSERT_EQ(events.size(), c.expectEmptyVolumeEvents);
        for (const auto& event : events) {
            EXPECT_EQ(event.first, 0x600003a);
            EXPECT_NE(event.second.find(" as no data found"), std::string::npos) << event.second;
        }
    }
}

TEST_F(UnixContentValidationTest, FileLevelContentIsNotExamined)
{
    const std::string folder = Folder("data", true) + "/folder";
    mkdir(folder.c_str(), 0700);
    SetBackupContent({folder});
    EXPECT_FALSE(m_Unix->ValidateBackupContent().IsError());
    // Without block level, the folder is accepted and the mount table is never read.
    EXPECT_EQ(Calls().Count("ZtMntTab::getAll"), 0u);
}

TEST_F(UnixContentValidationTest, RemovesTheEmptyVolumeItselfNotAnotherOfSimilarName)
{
    // "/Data" holds data and "/data" is empty: only the empty one may leave the content.
    const std::string full = Folder("Data", true);
    const std::string empty = Folder("data", true);
    Touch(full + "/file");
    SetBackupContent({full, empty});
    m_Unix->SetBlockLevelFromFactory(true);

    CYqError result = m_Unix->ValidateBackupContent();
    ASSERT_FALSE(result.IsError()) << result.AsString();
    // Only the exact empty path leaves the content, and the info log names that path.
    EXPECT_EQ(BackupContent(), std::vector<std::string>{full});
    EXPECT_TRUE(m_Log->Contains("Skipping empty volume [" + empty + "]", LOG_INFO));
}

TEST_F(UnixContentValidationTest, KeepsEmptyVolumesWhenTheSettingSaysExactlyTrue)
{
    // Only the exact lowercase "true" keeps the empty volume with no event. "TRUE" and "yes" still
    // drop it and raise one critical event.
    for (const char* value : {"TRUE", "yes", "true"}) {
        SCOPED_TRACE(value);
        ResetStandIns();
        ZTConfigStore::Instance().SetString("FileSystemAgent", "sBlockLevelEnableEmptyMountBackup", value);
        const std::string empty = Folder(std::string("empty-") + value, true);
        SetBackupContent({empty});
        m_Unix->SetBlockLevelFromFactory(true);
        ASSERT_FALSE(m_Unix->ValidateBackupContent().IsError());
        const bool skipCheck = std::string(value) == "true";
        EXPECT_EQ(BackupContent().size(), skipCheck ? 1u : 0u);
        EXPECT_EQ(CriticalEvents().size(), skipCheck ? 0u : 1u);
    }
}

TEST_F(UnixContentValidationTest, EachJobDecidesTheEmptyVolumeCheckForItselfAndKeepsTheDecision)
{
    const std::string empty = Folder("empty", true);
    ZTConfigStore::Instance().SetString("FileSystemAgent", "sBlockLevelEnableEmptyMountBackup", "true");
    // The first check on this object reads "true" and lets the empty volume pass.
    EXPECT_FALSE(m_Unix->CheckVolumeContent(empty).IsError());
    // A change during the job does not change what the job decided.
    ZTConfigStore::Instance().SetString("FileSystemAgent", "sBlockLevelEnableEmptyMountBackup", "false");
    // The setting is now "false", yet the same object still passes, so the decision was kept from
    // its first read.
    EXPECT_FALSE(m_Unix->CheckVolumeContent(empty).IsError());

    // The next job of the process, with nothing of the platform reset, reads the setting anew.
    m_Unix.reset(new TestUnixBackup);
    // A new backup object reads "false" and reports the empty volume with errno 232. Setting
    // "true" afterwards does not change that object's answer.
    CYqError result = m_Unix->CheckVolumeContent(empty);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(result, 232)) << result.AsString();
    ZTConfigStore::Instance().SetString("FileSystemAgent", "sBlockLevelEnableEmptyMountBackup", "true");
    EXPECT_TRUE(FXErrorUtil::IsErrNo(m_Unix->CheckVolumeContent(empty), 232));
}

TEST_F(UnixContentValidationTest, AFailingVolumeCheckFailsTheStep)
{
    const std::string volume = Folder("vol", true);
    SetBackupContent({volume});
    m_Unix->SetBlockLevelFromFactory(true);
    // The first directory walk fails with 13. Validation then fails naming the volume and logs the
    // walk failure.
    Calls().FailNth("CYqDirectory::Walk", 1, CallFailure{13, "permission denied"});
    CYqError result = m_Unix->ValidateBackupContent();
    EXPECT_TRUE(Says(result, "Block level backup failed to check data content for volume " + volume))
        << result.AsString();
    EXPECT_TRUE(m_Log->Contains("Verify volume(" + volume + ") content failed during directory walk", LOG_ERROR));
}

struct VolumeCase {
    const char* name;
    // An entry starting with "@" makes a symbolic link with the rest of its name, pointing at
    // volume/target.
    std::vector<std::string> files;  // created in order; a trailing "/" makes a folder
    bool expectEmpty;
    unsigned long long expectFiles;
    unsigned long long expectDirs;
};

TEST_F(UnixContentValidationTest, AVolumeIsEmptyWhenItHoldsNothingButLostAndFound)
{
    // An empty lost+found counts as empty, but anything inside it counts as data. A symbolic link
    // named lost+found is not treated as lost+found: it is counted as one file, and the target
    // folder is not counted.
    const VolumeCase cases[] = {
        {"nothing", {}, true, 0, 0},
        {"empty lost+found", {"lost+found/"}, true, 0, 0},
        {"a file in lost+found", {"lost+found/", "lost+found/file"}, false, 1, 0},
        {"a folder in lost+found", {"lost+found/", "lost+found/dir/"}, false, 0, 1},
        {"one file", {"file"}, false, 1, 0},
        {"one folder", {"dir/"}, false, 0, 1},
        {"a link named lost+found", {"target/", "@lost+found"}, false, 1, 0},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir volume;
        for (const std::string& entry : c.files) {
            const std::string path = volume.Path() + "/" + (entry[0] == '@' ? entry.substr(1) : entry);
            if (entry[0] == '@') {
                // The link points at the folder made by the earlier "target/" entry, so that entry
                // must come first.
                ASSERT_EQ(symlink((volume.Path() + "/target").c_str(), path.c_str()), 0);
            } else if (entry.back() == '/') {
                mkdir(path.c_str(), 0700);
            } else {
                Touch(path);
            }
        }
        // VerifyVolumeContent sets the file and folder counters read below. An empty volume
        // returns errno 232 with a message naming the volume.
        CYqError result = m_Unix->VerifyVolumeContent(volume.Path());
        if (c.expectEmpty) {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(result, 232)) << result.AsString();
            EXPECT_TRUE(Says(result, "No data content found within volume(" + volume.Path() + ")"));
        } else {
            EXPECT_FALSE(result.IsError()) << result.AsString();
        }
        EXPECT_EQ(m_Unix->m_nVolumeFileCount, c.expectFiles);
        EXPECT_EQ(m_Unix->m_nVolumeDirCount, c.expectDirs);
    }
}

TEST_F(UnixContentValidationTest, TheEmptyVolumeCheckStopsAtTheFirstEntry)
{
    TempDir volume;
    for (const char* name : {"a", "b", "c"}) {
        const std::string dir = volume.Path() + "/" + name;
        mkdir(dir.c_str(), 0700);
        for (int i = 0; i < 20; ++i) {
            Touch(dir + "/f" + std::to_string(i));
        }
    }
    // There are three folders of 20 files each, yet there is one walk call, one folder and no
    // files. The check stops at the first entry it finds instead of walking the tree.
    ASSERT_FALSE(m_Unix->VerifyVolumeContent(volume.Path()).IsError());
    EXPECT_EQ(Calls().Count("CYqDirectory::Walk"), 1u);
    EXPECT_EQ(m_Unix->m_nVolumeDirCount, 1u);
    EXPECT_EQ(m_Unix->m_nVolumeFileCount, 0u);
}

TEST_F(UnixContentValidationTest, SkippingTheCatalogSkipsTheDuplicateChecksOfTheBackupContent)
{
    // Connect and CreateSnapContentObject run first, as in a job, so BuildBackupContent has
    // objects to work on.
    ASSERT_FALSE(Connect().IsError());
    ASSERT_FALSE(m_Unix->CreateSnapContentObject().IsError());
    m_Unix->Bag().SetSkipCatalog(true);
    m_Unix->BuildBackupContent();
    // With the catalog skipped, the built content carries the skip-duplicate-check option bit.
    EXPECT_NE(m_Unix->Bag().m_ptrBackupContent->GetOptions() & CSSNAP_CONTENT_OPTION_SKIP_DUPLICATE_CHECK, 0u);
}

TEST_F(UnixContentValidationTest, SendsTheStartTimeMiscOptionOnlyWhenAsked)
{
    ASSERT_FALSE(Connect().IsError());
    ASSERT_FALSE(m_Unix->SendJMMiscOptions(false, "").IsError());
    // With false, nothing is sent to the job manager.
    EXPECT_TRUE(ZTJobManagerStore::Instance().Records(ZTJMRecord::MiscOption).empty());

    ASSERT_FALSE(m_Unix->SendJMMiscOptions(true, "").IsError());
    std::vector<ZTJMRecord> sent = ZTJobManagerStore::Instance().Records(ZTJMRecord::MiscOption);
    ASSERT_EQ(sent.size(), 1u);
    // With true, one misc option, code 40, is sent for job 1234 and appears in that job's options.
    EXPECT_EQ(sent[0].code, 40);
    EXPECT_EQ(sent[0].jobId, 1234);
    EXPECT_EQ(ZTJobManagerStore::Instance().Job(1234).miscOptions.count(40), 1u);

    // FailNth with 2 fails the second setMiscOption call. The call just above was the first, so
    // the next send fails.
    Calls().FailNth("App_MiscOptions::setMiscOption", 2, CallFailure{7, "job manager down"});
    CYqError failed = m_Unix->SendJMMiscOptions(true, "message");
    EXPECT_TRUE(Says(failed, "Couldn't set misc option JM_UNIXPYM_JOB_STARTTIME_IN_VERSIONGUID for current job"));
    // The array-to-client check still succeeds after the misc option failed.
    EXPECT_FALSE(m_Unix->ValidateArrayToClientAssociation().IsError());
}

}  // namespace
