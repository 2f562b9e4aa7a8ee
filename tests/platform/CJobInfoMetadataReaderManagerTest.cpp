/*
 * Tests CJobInfoMetadataReaderManager and the reader it hands out, against index folders that
 * IndexTestFixture lays out with Place. DownloadFiles lists the reference job's metadata files of
 * one kind. It fills the caller's list only on success, and only after a success does
 * GetActiveMetadataReader return a reader. The reader's CopyMetadataFile copies one named file of
 * a kind to a full target path. The tests pin down which names, kinds, Spoolward names and target
 * folders are refused with 87 and which lookups miss with 2. They also check that copies replace
 * the target whole without following links, and how scripted failures of each call show.
 */
#include <unistd.h>

#include "platform/index/CJobInfoMetadataReaderManager.h"
#include "platform/core/FXErrorUtil.h"
#include "tests/platform/IndexTestFixture.h"

namespace {

// Make builds a manager for job 100 over a given reference job. ReaderOf95 downloads job 95's file
// first, so that its manager has a reader to return.
class CJobInfoMetadataReaderManagerTest : public IndexTestFixture {
protected:
    // The manager as an index-version-2 job 100 builds it for reference job `refJob`.
    static CJobInfoMetadataReaderManager Make(unsigned long long refJob, const std::string& spoolward = kSpoolward)
    {
        // For the 6999 passed here, the reader's time frame start reads 7000, as the first test
        // checks.
        return CJobInfoMetadataReaderManager(spoolward, 100, refJob, kTarnhold, kApp, 6999, 0);
    }

    // A reader over job 95's metadata, after a successful download.
    boost::shared_ptr<CJobInfoMetadataReader> ReaderOf95()
    {
        Place(95, kKind, "cjInfoInc.ztf", "journal of 95");
        boost::shared_ptr<CJobInfoMetadataReaderManager> manager(
            new (std::nothrow) CJobInfoMetadataReaderManager(kSpoolward, 100, 95, kTarnhold, kApp, 6999, 0));
        std::vector<std::string> found;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_FALSE(manager->DownloadFiles(kKind, {"cjInfoInc.ztf"}, found, m_Target.Path(), 0).IsError());
        return manager->GetActiveMetadataReader();
    }
};

TEST_F(CJobInfoMetadataReaderManagerTest, DownloadOffersTheReferenceJobsFilesOfTheKindAndTheReaderCopiesThem)
{
    Place(95, kKind, "cjInfoInc.ztf", "journal of 95");
    Place(95, kKind, "Other.dat", "other");
    Place(95, "File System", "SubclientProperties.ztf", "not this kind");
    Place(95, "", "indexcache.dat", "not metadata");
    Place(70, kKind, "cjInfoInc.ztf", "journal of 70");
    SetMTime(MetadataFolder(95) + "/cjInfoInc.ztf", 1700000000);
    SetMTime(MetadataFolder(95) + "/Other.dat", 1600000000);

    CJobInfoMetadataReaderManager manager = Make(95);
    EXPECT_FALSE(manager.GetActiveMetadataReader());
    std::vector<std::string> found = {"stale"};
    // The wanted name differs in case from the file, and found starts with a stale entry. On
    // success, found is replaced by every file of the kind in byte order, so Other.dat, with its
    // uppercase O, sorts before cjInfoInc.ztf.
    CYqError result = manager.DownloadFiles(kKind, {"CJINFOINC.ZTF"}, found, m_Target.Path(), 0);
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ((std::vector<std::string>{"Other.dat", "cjInfoInc.ztf"}), found);

    boost::shared_ptr<CJobInfoMetadataReader> reader = manager.GetActiveMetadataReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(95u, reader->GetJobId());
    EXPECT_EQ(7000ul, reader->GetTimeFrameStart());
    // The end equals the later of the two mtimes set above, which is cjInfoInc.ztf's.
    EXPECT_EQ(1700000000ul, reader->GetTimeFrameEnd());

    result = reader->CopyMetadataFile(kKind, "cjInfoInc.ztf", Target("cjInfoInc.ztf"));
    ASSERT_FALSE(result.IsError()) << result.AsString();
    EXPECT_EQ("journal of 95", Read(Target("cjInfoInc.ztf")));
    // Only the copied file lands in the target folder; the download itself wrote nothing there.
    EXPECT_EQ((std::vector<std::string>{"cjInfoInc.ztf"}), Names(m_Target.Path()));
    // The journal detail keeps the wanted name as the caller spelled it.
    EXPECT_EQ("kind=Windows File System jobId=100 refJobId=95 wanted=CJINFOINC.ZTF",
              Calls().Journal("CJobInfoMetadataReaderManager::DownloadFiles")[0].detail);
}

// Every case fails with its listed Win32 code, leaves found as {"kept"} and gives no reader.
TEST_F(CJobInfoMetadataReaderManagerTest, DownloadFailsWithoutTheJobsMetadataAndKeepsTheCallersState)
{
    Place(95, kKind, "cjInfoInc.ztf", "journal of 95");
    Place(96, "File System", "SubclientProperties.ztf", "other kind only");
    Write(Target("plain-file"), "x");

    struct Case {
        const char* name;
        std::string spoolward;
        unsigned long long refJob;
        std::string kind;
        std::string target;
        unsigned int code;
    } cases[] = {
        {"an unknown reference job", kSpoolward, 94, kKind, m_Target.Path(), 2},
        {"a job without that kind", kSpoolward, 96, kKind, m_Target.Path(), 2},
        {"another Spoolward", "sw2", 95, kKind, m_Target.Path(), 2},
        {"a Spoolward name with a slash", "../sw1", 95, kKind, m_Target.Path(), 87},
        {"a kind that climbs out", kSpoolward, 95, "..", m_Target.Path(), 87},
        {"a kind with a slash", kSpoolward, 95, "a/b", m_Target.Path(), 87},
        {"an empty target folder", kSpoolward, 95, kKind, "", 87},
        {"a relative target folder", kSpoolward, 95, kKind, "results", 87},
        {"a missing target folder", kSpoolward, 95, kKind, m_Target.Path() + "/missing", 87},
        {"a target that is a file", kSpoolward, 95, kKind, Target("plain-file"), 87},
    };
    // Code 2 comes back when the job, the kind or the Spoolward has nothing to offer. Code 87
    // comes back for a Spoolward name or kind with a slash or '..', and for a target folder that
    // is empty, relative, missing or a file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJobInfoMetadataReaderManager manager = Make(c.refJob, c.spoolward);
        std::vector<std::string> found = {"kept"};
        CYqError result = manager.DownloadFiles(c.kind, {"cjInfoInc.ztf"}, found, c.target, 0);
        EXPECT_TRUE(FXErrorUtil::IsWin32(result, c.code)) << result.AsString();
        EXPECT_EQ((std::vector<std::string>{"kept"}), found);
        EXPECT_FALSE(manager.GetActiveMetadataReader());
    }

    // With no index set up at all, nothing is found.
    ZTIndexStore::Instance().Clear();
    // After Clear the index store holds nothing, so even job 95 misses with 2, with an empty
    // wanted list.
    CJobInfoMetadataReaderManager manager = Make(95);
    std::vector<std::string> found;
    EXPECT_TRUE(FXErrorUtil::IsWin32(manager.DownloadFiles(kKind, {}, found, m_Target.Path(), 0), 2));
}

TEST_F(CJobInfoMetadataReaderManagerTest, CopyRefusesNamesThatLeaveTheJobsFolder)
{
    boost::shared_ptr<CJobInfoMetadataReader> reader = ReaderOf95();
    ASSERT_TRUE(reader);
    // A file placed with an empty kind sits beside the kind folder; it is what ../secret would
    // point at.
    Place(95, "", "secret", "index-cache file beside the kind folder");

    // The last name is four bytes with a NUL at index 2. It is built with an explicit length so
    // the NUL stays inside the string.
    const std::string names[] = {"", ".", "..", "../secret", "a/b", "/etc/passwd", std::string("cj\0x", 4)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CYqError result = reader->CopyMetadataFile(kKind, name, Target("out"));
        EXPECT_TRUE(FXErrorUtil::IsWin32(result, 87)) << result.AsString();
        EXPECT_NE(std::string::npos, result.AsString().find("plain name"));
    }
    // A kind of '..', '../95' or empty is refused with 87 as well.
    for (const std::string& kind : {std::string(".."), std::string("../95"), std::string()}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(FXErrorUtil::IsWin32(reader->CopyMetadataFile(kind, "secret", Target("out")), 87));
    }
    EXPECT_TRUE(Names(m_Target.Path()).empty());

    // A plain name that is missing fails with ENOENT, an errno-style code unlike the 87 for
    // refused names, and still creates nothing.
    CYqError missing = reader->CopyMetadataFile(kKind, "not-there.ztf", Target("out"));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(missing, ENOENT)) << missing.AsString();
    EXPECT_TRUE(Names(m_Target.Path()).empty());
}

TEST_F(CJobInfoMetadataReaderManagerTest, CopyReplacesTheTargetWholeAndNeverFollowsALink)
{
    boost::shared_ptr<CJobInfoMetadataReader> reader = ReaderOf95();
    ASSERT_TRUE(reader);

    // An older, longer file: no stale bytes survive.
    Write(Target("cjInfoInc.ztf"), "an older and much longer journal file that must vanish");
    // The target held longer text. After the copy its content is exactly the source, so the whole
    // file was replaced.
    ASSERT_FALSE(reader->CopyMetadataFile(kKind, "cjInfoInc.ztf", Target("cjInfoInc.ztf")).IsError());
    EXPECT_EQ("journal of 95", Read(Target("cjInfoInc.ztf")));

    // A link planted where the file goes is replaced; what it pointed at is untouched.
    TempDir outside;
    Write(outside.Path() + "/victim", "keep me");
    // The target path is a link to a file outside the target folder. The copy replaces the link
    // itself with a regular file.
    ASSERT_EQ(0, symlink((outside.Path() + "/victim").c_str(), Target("planted").c_str()));
    ASSERT_FALSE(reader->CopyMetadataFile(kKind, "cjInfoInc.ztf", Target("planted")).IsError());
    EXPECT_EQ("keep me", Read(outside.Path() + "/victim"));
    struct stat st;
    // lstat, not stat, so the check sees what sits at the path itself rather than what a link
    // points to.
    ASSERT_EQ(0, lstat(Target("planted").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("journal of 95", Read(Target("planted")));

    // A link inside the index is neither offered nor read through.
    ASSERT_EQ(0, symlink((outside.Path() + "/victim").c_str(), (MetadataFolder(95) + "/link.ztf").c_str()));
    CJobInfoMetadataReaderManager manager = Make(95);
    std::vector<std::string> found;
    ASSERT_FALSE(manager.DownloadFiles(kKind, {}, found, m_Target.Path(), 0).IsError());
    EXPECT_EQ((std::vector<std::string>{"cjInfoInc.ztf"}), found);
    EXPECT_TRUE(reader->CopyMetadataFile(kKind, "link.ztf", Target("link.ztf")).IsError());
    EXPECT_FALSE(FXPath::DoesPathExist(Target("link.ztf")));
}

TEST_F(CJobInfoMetadataReaderManagerTest, CopyRefusesARelativeTargetAndLeavesNoPartialFile)
{
    boost::shared_ptr<CJobInfoMetadataReader> reader = ReaderOf95();
    ASSERT_TRUE(reader);

    // A target joined onto an unresolved (empty) folder would land in the working directory.
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // A bare file name as target is refused with 87, and nothing appears in the working directory.
    EXPECT_TRUE(FXErrorUtil::IsWin32(reader->CopyMetadataFile(kKind, "cjInfoInc.ztf", "cjInfoInc.ztf"), 87));
    EXPECT_FALSE(FXPath::DoesPathExist(std::string(cwd) + "/cjInfoInc.ztf"));

    // A folder where the file goes: the copy fails and no temporary file is left behind.
    ASSERT_EQ(0, mkdir(Target("cjInfoInc.ztf").c_str(), 0700));
    // A directory at the target path makes the copy fail. The listing still shows only that
    // directory, so no temporary file was left beside it.
    EXPECT_TRUE(reader->CopyMetadataFile(kKind, "cjInfoInc.ztf", Target("cjInfoInc.ztf")).IsError());
    EXPECT_EQ((std::vector<std::string>{"cjInfoInc.ztf"}), Names(m_Target.Path()));
    // A target whose folder is missing fails with ENOENT rather than 87.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(
        reader->CopyMetadataFile(kKind, "cjInfoInc.ztf", Target("missing-folder/cjInfoInc.ztf")), ENOENT));
}

// The first nothrow new, the first DownloadFiles, the third GetActiveMetadataReader and the first
// copy are scripted to fail. Each later, unscripted call works.
TEST_F(CJobInfoMetadataReaderManagerTest, ScriptedFailuresAnswerAsTheRealServiceWould)
{
    Place(95, kKind, "cjInfoInc.ztf", "journal of 95");

    Calls().FailNth("CJobInfoMetadataReaderManager::new", 1);
    // The scripted failure reaches even the nothrow new, which yields null instead of throwing.
    EXPECT_EQ(nullptr, new (std::nothrow) CJobInfoMetadataReaderManager(kSpoolward, 100, 95, kTarnhold, kApp, 0, 0));
    boost::shared_ptr<CJobInfoMetadataReaderManager> manager(
        new (std::nothrow) CJobInfoMetadataReaderManager(kSpoolward, 100, 95, kTarnhold, kApp, 0, 0));
    ASSERT_TRUE(manager);

    Calls().FailNth("CJobInfoMetadataReaderManager::DownloadFiles", 1, CallFailure{1460, "timeout"});
    std::vector<std::string> found;
    CYqError result = manager->DownloadFiles(kKind, {"cjInfoInc.ztf"}, found, m_Target.Path(), 0);
    EXPECT_TRUE(result.IsError());
    EXPECT_NE(std::string::npos, result.AsString().find("timeout"));
    EXPECT_FALSE(manager->GetActiveMetadataReader());

    ASSERT_FALSE(manager->DownloadFiles(kKind, {"cjInfoInc.ztf"}, found, m_Target.Path(), 0).IsError());
    // The first call was the one after the failed download.
    Calls().FailNth("CJobInfoMetadataReaderManager::GetActiveMetadataReader", 3);
    boost::shared_ptr<CJobInfoMetadataReader> reader = manager->GetActiveMetadataReader();
    ASSERT_TRUE(reader);
    EXPECT_FALSE(manager->GetActiveMetadataReader());

    Calls().FailNth("CJobInfoMetadataReader::CopyMetadataFile", 1, CallFailure{5, "I/O error"});
    EXPECT_TRUE(reader->CopyMetadataFile(kKind, "cjInfoInc.ztf", Target("cjInfoInc.ztf")).IsError());
    // The failed copy leaves no file in the target folder, and the next copy, not scripted,
    // succeeds.
    EXPECT_TRUE(Names(m_Target.Path()).empty());
    EXPECT_FALSE(reader->CopyMetadataFile(kKind, "cjInfoInc.ztf", Target("cjInfoInc.ztf")).IsError());
}

}  // namespace
