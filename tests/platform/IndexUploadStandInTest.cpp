// The index's receiving side: the metadata store of a job, the index-cache upload, the job token
// and the browse-index senders.
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/index/CJobInfoIndexGlancepathFileSystem.h"
#include "platform/index/CJobInfoIndexNasFs.h"
#include "platform/index/CJobInfoIndexVSSSnap.h"
#include "platform/index/CJobInfoMetadataStoreFactory.h"
#include "platform/index/GetIndexFiles.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "platform/index/parseJobToken.h"
#include "platform/index/sendDirChange.h"
#include "platform/core/FXErrorUtil.h"
#include "platform/os/FXFile.h"
#include "tests/platform/IndexTestFixture.h"

namespace {

// Extends the index fixture with a sources folder for files to upload, a default job 40, and
// wrappers for the metadata store factory, the job-folder lookup and sendDirChange.
class IndexUploadTest : public IndexTestFixture {
protected:
    static constexpr unsigned long long kJob = 40;

    boost::shared_ptr<CJobInfoMetadataStore> Store(unsigned long long job = kJob)
    {
        // Asks for a version-2 store; the token's leading 40 matches the default job.
        return CJobInfoMetadataStoreFactory(kSpoolward, "40:1:2:secret", job, kTarnhold, kApp).GetInstance(2);
    }
    // A file to upload, in a folder of its own.
    std::string Source(const std::string& name, const std::string& content)
    {
        std::string path = m_Sources.Path() + "/" + name;
        Write(path, content);
        return path;
    }
    std::string JobFolder(unsigned long long job = kJob)
    {
        std::string folder;
        EXPECT_FALSE(ZTIndexStore::Instance().JobFolder(kSpoolward, kTarnhold, kApp, job, folder).IsError());
        return folder;
    }
    int Send(const std::string& token, std::vector<std::string>* paths)
    {
        // Only the token and the list of paths vary; the Tarnhold, application and Spoolward come
        // from the fixture.
        return sendDirChange(kTarnhold, kApp, 2, token.c_str(), kSpoolward, nullptr, '\\', false, false, false, false,
                             nullptr, false, 0xf0, 2, paths, nullptr, 0, false, nullptr);
    }

    TempDir m_Sources;
};

// ---------------------------------------------------------------------------------------------
// Metadata store

TEST_F(IndexUploadTest, CommitPublishesCopiesOfTheFilesAsTheyWereAdded)
{
    // The length is passed explicitly so the embedded zero byte stays in the string.
    const std::string binary("\0\x01\xfe\xff text\n", 10);
    std::string journal = Source("cjInfoInc.ztf", binary);
    std::string properties = Source("SubclientProperties.ztf", "<xml/>");
    boost::shared_ptr<CJobInfoMetadataStore> store = Store();
    ASSERT_TRUE(store);

    // The flags are recorded with the session exactly as given.
    store->SetStoreFlags(0x49);
    ASSERT_FALSE(store->AddMetadataFile("Windows File System", journal).IsError());
    ASSERT_FALSE(store->AddMetadataFile("File System", properties).IsError());
    // The source changes after it was added, yet the published copy must hold the original bytes,
    // so the store takes its copy when the file is added.
    Write(journal, "changed after the add");
    EXPECT_FALSE(FXPath::DoesPathExist(MetadataFolder(kJob)));  // nothing published before the commit
    // The commit is what moves the added copies into the metadata folder of each kind under job
    // 40.
    CYqError committed = store->CommitMetadata(kSpoolward, "40:1:2:secret", 12);
    ASSERT_FALSE(committed.IsError()) << committed.AsString();

    EXPECT_EQ(binary, Read(MetadataFolder(kJob) + "/cjInfoInc.ztf"));
    EXPECT_EQ("<xml/>", Read(MetadataFolder(kJob, "File System") + "/SubclientProperties.ztf"));
    // Only the kind folders are left in the job's folder.
    EXPECT_EQ((std::vector<std::string>{"File System", "Windows File System"}), Names(JobFolder()));

    // The upload store keeps one session per store, listing the flags, the files in the order they
    // were added, and the arguments of the commit.
    std::vector<ZTIndexMetadataSession> sessions = ZTIndexUploadStore::Instance().MetadataSessionsOfJob(kJob);
    ASSERT_EQ(1u, sessions.size());
    const ZTIndexMetadataSession& session = sessions[0];
    EXPECT_EQ(std::vector<unsigned int>{0x49}, session.flags);
    ASSERT_EQ(2u, session.files.size());
    EXPECT_EQ("Windows File System", session.files[0].kind);
    EXPECT_EQ(journal, session.files[0].path);
    EXPECT_EQ("SubclientProperties.ztf", session.files[1].name);
    EXPECT_TRUE(session.committed);
    EXPECT_EQ(kSpoolward, session.commitAgent);
    EXPECT_EQ("40:1:2:secret", session.commitJobToken);
    EXPECT_EQ(12u, session.commitArchFileId);

    // A store commits once.
    EXPECT_TRUE(store->CommitMetadata(kSpoolward, "40:1:2:secret", 12).IsError());
}

TEST_F(IndexUploadTest, StoreDroppedWithoutCommitLeavesNothing)
{
    std::string file = Source("a.ztf", "a");
    {
        // The store goes out of scope at the end of this block without a commit.
        boost::shared_ptr<CJobInfoMetadataStore> store = Store();
        ASSERT_FALSE(store->AddMetadataFile("Snap", file).IsError());
    }
    // Nothing that was added is published, though the session is still recorded, as not committed.
    EXPECT_EQ(std::vector<std::string>{}, Names(JobFolder()));
    ASSERT_EQ(1u, ZTIndexUploadStore::Instance().MetadataSessions().size());
    EXPECT_FALSE(ZTIndexUploadStore::Instance().MetadataSessions()[0].committed);
}

TEST_F(IndexUploadTest, AddMetadataFileRefusesWhatItCannotKeep)
{
    std::string file = Source("a.ztf", "a");
    std::string link = m_Sources.Path() + "/link.ztf";
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    // Each case names the kind and the path, whether the expected code is Win32 or errno, and the
    // code itself; code 0 only checks that an error occurs.
    struct Case {
        std::string kind, path;
        bool win32;
        long long code;
    } cases[] = {
        {"Snap", "relative/a.ztf", true, 87},
        {"Snap", "", true, 87},
        {"../x", file, true, 87},
        {"Snap", m_Sources.Path() + "/", true, 87},
        {"Snap", m_Sources.Path() + "/missing.ztf", false, ENOENT},
        {"Snap", link, false, ELOOP},
        {"Snap", m_Sources.Path(), false, 0},  // a folder
    };
    // Relative, empty or slash-ended paths and a kind that climbs out are refused with Win32 87. A
    // missing file gives ENOENT, a link gives ELOOP because it is not followed, and a folder gives
    // an error of any code.
    boost::shared_ptr<CJobInfoMetadataStore> store = Store();
    for (const Case& c : cases) {
        CYqError result = store->AddMetadataFile(c.kind, c.path);
        ASSERT_TRUE(result.IsError()) << c.path;
        if (c.win32) {
            EXPECT_TRUE(FXErrorUtil::IsWin32(result, static_cast<unsigned int>(c.code))) << result.AsString();
        } else if (c.code != 0) {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(result, static_cast<int>(c.code))) << result.AsString();
        }
    }
    ASSERT_FALSE(store->AddMetadataFile("Snap", file).IsError());
    // Adding the same file a second time is refused with Win32 183.
    CYqError twice = store->AddMetadataFile("Snap", file);
    EXPECT_TRUE(FXErrorUtil::IsWin32(twice, 183)) << twice.AsString();
    ASSERT_FALSE(store->CommitMetadata(kSpoolward, "t", 0).IsError());
    // After a commit, any further add is refused with Win32 1.
    EXPECT_TRUE(FXErrorUtil::IsWin32(store->AddMetadataFile("Snap", Source("b.ztf", "b")), 1));

    // Only the one good file was recorded; every refused add left the session unchanged.
    ASSERT_EQ(1u, ZTIndexUploadStore::Instance().MetadataSessions()[0].files.size());
}

TEST_F(IndexUploadTest, FactoryHandsOutOnlyVersionTwoStoresOfAnIndexThatIsSetUp)
{
    CJobInfoMetadataStoreFactory factory(kSpoolward, "t", kJob, kTarnhold, kApp);
    // Only version 2 is handed out; other versions give no store.
    EXPECT_FALSE(factory.GetInstance(1));
    EXPECT_FALSE(factory.GetInstance(0));
    // The third GetInstance call, the one just below, is scripted to fail and so gives no store.
    Calls().FailNth("CJobInfoMetadataStoreFactory::GetInstance", 3);
    EXPECT_FALSE(factory.GetInstance(2));
    // A Spoolward that climbs out of the index gives no store.
    EXPECT_FALSE(CJobInfoMetadataStoreFactory("../sw", "t", kJob, kTarnhold, kApp).GetInstance(2));
    // An empty root clears the index, and after that no store is handed out.
    ASSERT_FALSE(ZTIndexStore::Instance().SetRoot("").IsError());
    EXPECT_FALSE(factory.GetInstance(2));
    // None of the refused requests opened a session.
    EXPECT_TRUE(ZTIndexUploadStore::Instance().MetadataSessions().empty());
}

TEST_F(IndexUploadTest, MarksGoIntoTheSectionBagsOfTheStore)
{
    boost::shared_ptr<CJobInfoMetadataStore> store = Store();
    // A key set with setKeyValue lands in the bag of the named section, which the session's Mark
    // looks up by section and key.
    ASSERT_FALSE(store->setKeyValue<bool>("", "DCFreezeDoneByZTFSSnap", true).IsError());
    // A commit with no files still succeeds.
    ASSERT_FALSE(store->CommitMetadata(kSpoolward, "t", 0).IsError());
    std::vector<ZTIndexMetadataSession> sessions = ZTIndexUploadStore::Instance().MetadataSessions();
    ASSERT_EQ(1u, sessions.size());
    EXPECT_TRUE(sessions[0].Mark("", "DCFreezeDoneByZTFSSnap"));
    EXPECT_FALSE(sessions[0].Mark("other", "DCFreezeDoneByZTFSSnap"));
    EXPECT_TRUE(sessions[0].committed);
    EXPECT_TRUE(sessions[0].files.empty());

    // With the section bag unavailable, setKeyValue fails with Win32 1168.
    Calls().FailNth("CJobInfoMetadataStore::GetSectionBag", 2);
    CYqError noBag = store->setKeyValue<bool>("", "k", true);
    EXPECT_TRUE(FXErrorUtil::IsWin32(noBag, 1168)) << noBag.AsString();
    // Counting the Write calls made so far scripts the very next one to fail, whatever its number.
    Calls().FailNth("CBag::Write", Calls().Count("CBag::Write") + 1, CallFailure{5, "bag full"});
    EXPECT_TRUE(store->setKeyValue<bool>("", "k", true).IsError());
}

TEST_F(IndexUploadTest, ScriptedStoreFailuresChangeNothing)
{
    std::string file = Source("a.ztf", "a");
    boost::shared_ptr<CJobInfoMetadataStore> store = Store();
    // The flags call returns no result to check; the empty flags below show that the failure took
    // effect.
    Calls().FailNth("CJobInfoMetadataStore::SetStoreFlags", 1);
    store->SetStoreFlags(0x9);
    Calls().FailNth("CJobInfoMetadataStore::AddMetadataFile", 1, CallFailure{-3, "lost"});
    EXPECT_TRUE(store->AddMetadataFile("Snap", file).IsError());
    Calls().FailNth("CJobInfoMetadataStore::CommitMetadata", 1, CallFailure{-1, "lost"});
    EXPECT_TRUE(store->CommitMetadata(kSpoolward, "secret-token", 3).IsError());

    const ZTIndexMetadataSession session = ZTIndexUploadStore::Instance().MetadataSessions()[0];
    EXPECT_TRUE(session.flags.empty());
    EXPECT_TRUE(session.files.empty());
    EXPECT_FALSE(session.committed);
    // No journal detail contains the token's secret part, not even on a failing commit.
    for (const CallRecord& call : Calls().Journal()) {
        EXPECT_EQ(std::string::npos, call.detail.find("secret")) << call.point;
    }
}

// ---------------------------------------------------------------------------------------------
// Index-cache upload

TEST_F(IndexUploadTest, SendDirChangeCopiesTheFilesIntoTheJobsIndexCache)
{
    const std::string binary("\xff\0cache", 7);
    // The 41 in the token is the job the files are stored under.
    std::vector<std::string> paths = {Source("cjInfoInc.ztf", binary), Source("filter.ztf", "f\n")};
    EXPECT_EQ(0, Send("41:0:0", &paths));
    EXPECT_EQ(binary, Read(JobFolder(41) + "/cjInfoInc.ztf"));
    EXPECT_EQ("f\n", Read(JobFolder(41) + "/filter.ztf"));

    // The index-cache download of a later job finds them.
    EXPECT_EQ(0,
              GetIndexFiles(kSpoolward, kTarnhold, kApp, 0, 0, 2, 0x40, m_Target.Path(), {"cjInfoInc.ztf"}, nullptr));
    EXPECT_EQ(binary, Read(Target("cjInfoInc.ztf")));

    // Each sendDirChange call is recorded with its job, its paths and its result.
    std::vector<ZTIndexDirChange> changes = ZTIndexUploadStore::Instance().DirChanges();
    ASSERT_EQ(1u, changes.size());
    EXPECT_EQ(41u, changes[0].jobId);
    EXPECT_EQ(paths, changes[0].paths);
    EXPECT_EQ(0, changes[0].result);
}

TEST_F(IndexUploadTest, SendDirChangeTakesNothingFromAListItCannotTakeWhole)
{
    std::string good = Source("a.ztf", "a");
    std::string other = m_Sources.Path() + "/sub";
    ASSERT_EQ(0, mkdir(other.c_str(), 0700));
    Write(other + "/a.ztf", "b");
    std::string link = m_Sources.Path() + "/link.ztf";
    ASSERT_EQ(0, symlink(good.c_str(), link.c_str()));
    // Each case is either a malformed token or a list with one bad path after a good one; no case
    // may store anything.
    struct Case {
        std::string token;
        std::vector<std::string> paths;
    } cases[] = {
        {"not-a-token", {good}},
        {"", {good}},
        {"41:0:0", {good, m_Sources.Path() + "/missing.ztf"}},
        {"41:0:0", {good, "relative.ztf"}},
        {"41:0:0", {good, link}},
        {"41:0:0", {good, other + "/a.ztf"}},  // two files named a.ztf
        {"41:0:0", {m_Sources.Path()}},
    };
    // Every case returns -1, and the good path earlier in the list is not copied either.
    for (Case& c : cases) {
        EXPECT_EQ(-1, Send(c.token, &c.paths)) << c.token << " " << c.paths.back();
    }
    EXPECT_EQ(-1, Send("41:0:0", nullptr));
    // Job 41's folder was never created, so no partial copy remains.
    EXPECT_FALSE(FXPath::DoesPathExist(JobFolder(41)));
    // All seven cases and the call with no list are recorded, failures included.
    EXPECT_EQ(8u, ZTIndexUploadStore::Instance().DirChanges().size());

    unsigned int calls = Calls().Count("sendDirChange");
    // The next call is scripted to fail with -3, and the one after it with code 0, which is
    // reported as -1.
    Calls().FailNth("sendDirChange", calls + 1, CallFailure{-3, "fail job"});
    Calls().FailNth("sendDirChange", calls + 2, CallFailure{0, "lost"});
    std::vector<std::string> paths = {good};
    EXPECT_EQ(-3, Send("41:0:0", &paths));
    EXPECT_EQ(-1, Send("41:0:0", &paths));
    // Scripted failures are not recorded as directory changes, and nothing is copied.
    EXPECT_EQ(8u, ZTIndexUploadStore::Instance().DirChanges().size());
    EXPECT_FALSE(FXPath::DoesPathExist(JobFolder(41)));
}

// ---------------------------------------------------------------------------------------------
// Where the index writes

// Each case makes an index root in a fresh folder (and maybe an outside folder a planted link
// leads to) and says why every writer of the index must refuse it: the test's hand, the
// index-cache upload and the metadata store. A refused write leaves nothing anywhere.
TEST_F(IndexUploadTest, WritesOnlyUnderARootNoOtherUserCanWriteAndThroughNoLink)
{
    // The user and group id given to folders in the cases that need root.
    static constexpr uid_t nobody = 65534;
    struct Case {
        const char* label;
        bool needsRoot;  // chown to another user
        // Each place function builds its layout in dir, may plant a link to outside, and returns
        // the path to use as the index root.
        std::function<std::string(const std::string& dir, const std::string& outside)> place;  // -> the root
        int error;  // 0: written
        const char* reason;
    } cases[] = {
        {"a private root", false, [](const std::string& dir, const std::string&) { return dir + "/index"; }, 0, ""},
        {"a root that others may write", false,
         [](const std::string& dir, const std::string&) {
             // mkdir's mode is reduced by the umask, so chmod afterwards sets the intended mode.
             mkdir((dir + "/index").c_str(), 0700);
             chmod((dir + "/index").c_str(), 0777);
             return dir + "/index";
         },
         EPERM, "may be written by others (mode 0777)"},
        {"a sticky root that others may write", false,
         [](const std::string& dir, const std::string&) {
             mkdir((dir + "/index").c_str(), 0700);
             // The sticky bit does not make a folder that others may write acceptable.
             chmod((dir + "/index").c_str(), 01777);
             return dir + "/index";
         },
         EPERM, "may be written by others (mode 1777)"},
        {"a root that the group may write", false,
         [](const std::string& dir, const std::string&) {
             mkdir((dir + "/index").c_str(), 0770);
             // Write permission for the group alone is enough to refuse the root.
             chmod((dir + "/index").c_str(), 0770);
             return dir + "/index";
         },
         EPERM, "may be written by others (mode 0770)"},
        {"a root below a folder that others may write", false,
         [](const std::string& dir, const std::string&) {
             mkdir((dir + "/open").c_str(), 0777);
             chmod((dir + "/open").c_str(), 0777);
             // The index root is created private, but a folder above it that others may write is
             // refused too.
             return dir + "/open/index";
         },
         EPERM, "/open] may be written by others"},
        {"a root of another user", true,
         [](const std::string& dir, const std::string&) {
             mkdir((dir + "/index").c_str(), 0700);
             // Only root can chown, so this case is skipped for other users.
             EXPECT_EQ(0, chown((dir + "/index").c_str(), nobody, nobody));
             return dir + "/index";
         },
         EPERM, "/index] belongs to user 65534"},
        {"a root that is a link", false,
         [](const std::string& dir, const std::string& outside) {
             EXPECT_EQ(0, symlink(outside.c_str(), (dir + "/index").c_str()));
             return dir + "/index";
         },
         ELOOP, "/index] is a symbolic link"},
        {"a Spoolward folder planted as a link", false,
         [](const std::string& dir, const std::string& outside) {
             mkdir((dir + "/index").c_str(), 0700);
             // A link at the Spoolward level is refused even though the root itself is a plain
             // private folder.
             EXPECT_EQ(0, symlink(outside.c_str(), (dir + "/index/" + std::string(kSpoolward)).c_str()));
             return dir + "/index";
         },
         ELOOP, "/sw1] is a symbolic link"},
        {"an application folder of another user", true,
         [](const std::string& dir, const std::string&) {
             std::filesystem::create_directories(dir + "/index/sw1/2/7");
             // A folder deep in the tree that belongs to another user is refused, not only the
             // root.
             EXPECT_EQ(0, chown((dir + "/index/sw1/2/7").c_str(), nobody, nobody));
             return dir + "/index";
         },
         EPERM, "/7] belongs to user 65534"},
    };
    std::string source = Source("cjInfoInc.ztf", "cache");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && geteuid() != 0) {
            continue;  // only root can give a folder to another user
        }
        TempDir dir, outside;
        // SetRoot accepts every one of these roots; the checks happen when something is written.
        ASSERT_FALSE(ZTIndexStore::Instance().SetRoot(c.place(dir.Path(), outside.Path())).IsError());

        // Three writers are tried on the same root: a direct placement, a sendDirChange upload for
        // job 41, and a metadata store for job 42.
        CYqError placed = ZTIndexStore::Instance().PlaceFile(kSpoolward, kTarnhold, kApp, kJob, "", "placed.ztf", "p");
        std::vector<std::string> paths = {source};
        int sent = Send("41:0:0", &paths);
        boost::shared_ptr<CJobInfoMetadataStore> store = Store(42);
        ASSERT_TRUE(store);
        CYqError added = store->AddMetadataFile(kKind, source);
        if (c.error == 0) {
            EXPECT_FALSE(placed.IsError()) << placed.AsString();
            EXPECT_EQ(0, sent);
            EXPECT_FALSE(added.IsError()) << added.AsString();
            // Committing publishes the added file into the kind folder of job 42.
            EXPECT_FALSE(store->CommitMetadata("agent", "42:1:2", 9).IsError());
            EXPECT_EQ("p", Read(JobFolder() + "/placed.ztf"));
            EXPECT_EQ("cache", Read(JobFolder(41) + "/cjInfoInc.ztf"));
            EXPECT_EQ("cache", Read(JobFolder(42) + "/" + kKind + "/cjInfoInc.ztf"));
            struct stat st;
            ASSERT_EQ(0, stat(JobFolder().c_str(), &st));
            // Job folders created by the writers are private to their owner.
            EXPECT_EQ(0700u, st.st_mode & 07777);
        } else {
            EXPECT_TRUE(FXErrorUtil::IsErrNo(placed, c.error)) << placed.AsString();
            // The error text names the offending folder and the reason it was refused.
            EXPECT_NE(std::string::npos, placed.AsString().find(c.reason)) << placed.AsString();
            EXPECT_EQ(-1, sent);
            EXPECT_TRUE(FXErrorUtil::IsErrNo(added, c.error)) << added.AsString();
            // Nothing was written through the planted link.
            EXPECT_EQ(std::vector<std::string>{}, Names(outside.Path()));
        }
        store.reset();
        // Permissions are restored so the temporary folders can be removed.
        chmod(dir.Path().c_str(), 0700);
        if (FXPath::DoesPathExist(dir.Path() + "/index")) {
            chmod((dir.Path() + "/index").c_str(), 0700);  // the sticky bit stays out of the removal's way
        }
    }
}

// The copy out of the index writes only through folders no other user can change.
TEST_F(IndexUploadTest, CopiesOutOnlyIntoAFolderReachedWithoutALinkOrAFolderOthersMayWrite)
{
    Place(40, "", "cjInfoInc.ztf", "cache");
    TempDir elsewhere;
    std::string linked = m_Target.Path() + "/linked";
    ASSERT_EQ(0, symlink(elsewhere.Path().c_str(), linked.c_str()));
    std::string open = m_Target.Path() + "/open";
    ASSERT_EQ(0, mkdir(open.c_str(), 0700));
    ASSERT_EQ(0, chmod(open.c_str(), 0777));
    // Both the download and a direct CopyOut must refuse a target that is reached through a link
    // or lies in a folder others may write.
    for (const std::string& folder : {linked, open}) {
        SCOPED_TRACE(folder);
        EXPECT_NE(0, GetIndexFiles(kSpoolward, kTarnhold, kApp, 0, 0, 2, 0x40, folder, {"cjInfoInc.ztf"}, nullptr));
        std::string source = JobFolder() + "/cjInfoInc.ztf";
        EXPECT_TRUE(ZTIndexStore::CopyOut(source, folder + "/cjInfoInc.ztf").IsError());
    }
    // Nothing reached the linked folder or the open one.
    EXPECT_EQ(std::vector<std::string>{}, Names(elsewhere.Path()));
    EXPECT_EQ(std::vector<std::string>{}, Names(open));
}

// ---------------------------------------------------------------------------------------------
// Job token

TEST_F(IndexUploadTest, JobTokenParsesOnlyInItsForm)
{
    // Each case gives a token, whether it parses, and the three numbers expected; the outputs
    // start at 99 so a failed parse can be shown to leave them untouched.
    struct Case {
        std::string token;
        bool wellFormed;
        unsigned long long job, first, second;
    } cases[] = {
        {"1234:5:6", true, 1234, 5, 6},
        {"1234:5:6:secret", true, 1234, 5, 6},
        {"0:0:0", true, 0, 0, 0},
        {"18446744073709551615:1:2", true, 18446744073709551615ULL, 1, 2},
        {"18446744073709551616:1:2", false, 0, 0, 0},
        {"1234:5:6:", false, 0, 0, 0},
        {"1234:5", false, 0, 0, 0},
        {"1234:5:x", false, 0, 0, 0},
        {"-1:5:6", false, 0, 0, 0},
        {" 1:5:6", false, 0, 0, 0},
        {"1234::6", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"s3cr3t-t0ken", false, 0, 0, 0},
    };
    // A token is three unsigned decimal fields separated by colons, optionally followed by a
    // non-empty fourth field. The largest 64-bit value parses, but one more overflows and fails,
    // as do signs, spaces, empty fields and a trailing colon.
    for (const Case& c : cases) {
        unsigned long long job = 99, first = 99, second = 99;
        EXPECT_EQ(c.wellFormed, parseJobToken(c.token, job, first, second)) << c.token;
        EXPECT_EQ(c.wellFormed ? c.job : 99, job) << c.token;
        EXPECT_EQ(c.wellFormed ? c.first : 99, first) << c.token;
        EXPECT_EQ(c.wellFormed ? c.second : 99, second) << c.token;
    }
    unsigned long long job = 0, first = 9, second = 9;
    // A token built by constructJobToken parses back to the same numbers.
    std::string made = constructJobToken(77, 0, 0);
    EXPECT_TRUE(parseJobToken(made, job, first, second));
    EXPECT_EQ(77u, job);
    EXPECT_EQ(0u, first + second);
    // Scripting the next parse to fail makes even a valid token fail.
    Calls().FailNth("parseJobToken", Calls().Count("parseJobToken") + 1);
    EXPECT_FALSE(parseJobToken(made, job, first, second));
    // The journal never holds the token text that contains secret.
    for (const CallRecord& call : Calls().Journal()) {
        EXPECT_EQ(std::string::npos, call.detail.find("secret")) << call.point;
    }
}

// ---------------------------------------------------------------------------------------------
// Browse-index senders

TEST_F(IndexUploadTest, SendersRecordWhatTheyWereGiven)
{
    // One snapshot record with a volume at /data and one backup path record feed all three
    // senders.
    boost::shared_ptr<SMVolSnapInfo> record(new SMVolSnapInfo);
    SMVolumeInfo volume;
    volume.setSourcePath("/data");
    record->addVolume(volume, true);
    CBackupPathInfoArray records;
    records.push_back(boost::shared_ptr<CBackupPathInfo>(new CBackupPathInfo("/data/x", "/data/x", "/data")));

    CJobInfoIndexGlancepathFileSystem fileSystem(record, &records, 29, "tok", kSpoolward);
    fileSystem.SetJobStartTime(1700000000);
    ASSERT_FALSE(fileSystem.SendBackupInfo().IsError());
    CJobInfoIndexNasFs nas(record, &records, 29, "tok", kSpoolward);
    nas.SetSkipCatalog(true);
    nas.SetUseJobStartTimeForVersionGUID(true);
    ASSERT_FALSE(nas.SendBackupInfo(31).IsError());
    CJobInfoIndexVSSSnap vss(record, &records, 29, "tok", kSpoolward);
    vss.SetGlancepath(false);
    vss.SetTarnholdId(2);
    vss.SetAppId(7);
    vss.SetBackupLevel(4);
    ASSERT_FALSE(vss.SendBackupInfo().IsError());

    // Each successful send is recorded with the sender's class name and the settings made before
    // it.
    std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(3u, sends.size());
    EXPECT_EQ("CJobInfoIndexGlancepathFileSystem", sends[0].sender);
    EXPECT_EQ(1700000000, sends[0].jobStartTime);
    // The recorded snapshot equals the one given.
    EXPECT_EQ(*record, sends[0].volSnapInfo);
    ASSERT_EQ(1u, sends[0].records.size());
    EXPECT_EQ("/data", sends[0].records[0].GetContentPath());
    // Only the NAS sender was given a previous job id, through the argument of its SendBackupInfo.
    EXPECT_FALSE(sends[0].hasPrevJobId);
    EXPECT_EQ("CJobInfoIndexNasFs", sends[1].sender);
    EXPECT_TRUE(sends[1].hasPrevJobId && sends[1].skipCatalog && sends[1].useJobStartTimeForVersionGUID);
    EXPECT_EQ(31, sends[1].prevJobId);
    EXPECT_EQ("CJobInfoIndexVSSSnap", sends[2].sender);
    EXPECT_FALSE(sends[2].glancepath);
    EXPECT_EQ(4, sends[2].backupLevel);
    EXPECT_EQ(7u, sends[2].appId);

    CJobInfoIndexVSSSnap noRecords(record, nullptr, 29, "tok", kSpoolward);
    // A sender with no record list or no snapshot is refused with Win32 87 and records nothing.
    EXPECT_TRUE(FXErrorUtil::IsWin32(noRecords.SendBackupInfo(), 87));
    CJobInfoIndexVSSSnap noSnapshot(boost::shared_ptr<SMVolSnapInfo>(), &records, 29, "tok", kSpoolward);
    EXPECT_TRUE(FXErrorUtil::IsWin32(noSnapshot.SendBackupInfo(), 87));
    EXPECT_EQ(3u, ZTIndexUploadStore::Instance().BackupInfoSends().size());
}

// ---------------------------------------------------------------------------------------------
// File copy

TEST_F(IndexUploadTest, CopyFileReplacesTheTargetWholeAndFollowsNoLink)
{
    const std::string binary("\0copy\xff", 6);
    std::string source = Source("src", binary);
    std::string target = Target("dst");
    // The older target is longer than the source, so the copy must replace it whole.
    Write(target, "a much longer older content");
    ASSERT_FALSE(FXFile::ZTCopyFile(source, target, 0).IsError());
    EXPECT_EQ(binary, Read(target));

    std::string link = Target("link");
    ASSERT_EQ(0, symlink(source.c_str(), link.c_str()));
    // A link is refused with ELOOP both as source and as target, and the file it points to is left
    // unchanged.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXFile::ZTCopyFile(link, Target("x"), 0), ELOOP));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXFile::ZTCopyFile(source, link, 0), ELOOP));
    EXPECT_EQ(binary, Read(source));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXFile::ZTCopyFile(m_Sources.Path() + "/missing", Target("y"), 0), ENOENT));
    // A missing source leaves no target behind.
    EXPECT_FALSE(FXPath::DoesPathExist(Target("y")));
    // A folder as source is refused with EINVAL.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXFile::ZTCopyFile(m_Sources.Path(), Target("z"), 0), EINVAL));
}

}  // namespace
