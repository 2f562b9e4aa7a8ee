#include "platform/archive/ArMgrClientAPI.h"
#include "platform/archive/ZTArchive.h"
#include "platform/archive/ZTArchiveManagerStore.h"
#include "tests/StandInTest.h"

namespace {

class ArchiveStandInTest : public StandInTest {
protected:
    // snapKind FS_SNAP and createNew 1 are what make the request acceptable: setting createNew to
    // 0 or snapKind to FS makes the refusal test get 87. appId defaults to 35, and the first test
    // reads that value back from the manager store's job record.
    static CreateArgs_t Request(unsigned long long appId = 35)
    {
        CreateArgs_t args;
        args.snapKind = "FS_SNAP";
        args.backupLevel = 1;
        args.fileType = 1;
        args.createNew = 1;
        args.appId = appId;
        args.clientId = 7;
        args.appTypeId = 29;
        return args;
    }
};

// Two archives, one with a 33-bit job id and one with job 2, create three files in turn. Ids rise
// across both objects. The two creates made through the first object share a group, and the second
// object's create gets another group.
TEST_F(ArchiveStandInTest, CreatesIncreasingIdsOneGroupPerJobAndKnowsTheOwner)
{
    // 2^32 + 1 needs 33 bits. FindJob and the job id of the found file are compared against the
    // whole value.
    const unsigned long long kBigJob = 0x100000001ULL;
    ZTArchive first(nullptr, true, nullptr);
    first.SetJobID(kBigJob);
    ZTArchive second(nullptr, true, nullptr);
    second.SetJobID(2);

    CreateArgs_t args = Request();
    CreateRet_t a, b, c;
    ASSERT_EQ(0, first.CreateArchiveForSnapBackup(&args, &a));
    // A successful create writes createNew back to 0. Each following create therefore sets it to 1
    // again, because a request with createNew 0 is refused with 87.
    EXPECT_EQ(0u, args.createNew) << "the service clears the request for a new file";
    args.createNew = 1;
    ASSERT_EQ(0, second.CreateArchiveForSnapBackup(&args, &b));
    args.createNew = 1;
    ASSERT_EQ(0, first.CreateArchiveForSnapBackup(&args, &c));

    EXPECT_LT(a.archFileId, b.archFileId);
    EXPECT_LT(b.archFileId, c.archFileId);
    EXPECT_EQ(a.groupId, c.groupId);
    EXPECT_NE(a.groupId, b.groupId);
    EXPECT_EQ(1, first.GetCopyId());

    // Files come back in creation order and only for this job: a and c, but not b, which belongs
    // to job 2.
    std::vector<ZTArchiveFileRecord> files = ZTArchive::ArchiveFilesOfJob(kBigJob);
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ(a.archFileId, files[0].archFileId);
    EXPECT_EQ(c.archFileId, files[1].archFileId);
    // A created file stays open until a closeAfile call names it.
    EXPECT_TRUE(ZTArchive::IsOpen(a.archFileId));

    // The archive manager knows the job and its files, so history queries see them.
    boost::optional<ZTArchiveManagerStore::ArchiveFile> held =
        ZTArchiveManagerStore::Instance().FindArchiveFile(static_cast<unsigned long>(c.archFileId));
    // The file found by id in the manager store carries the full 33-bit job id. The job record
    // keeps appId 35 from Request's default.
    ASSERT_TRUE(held.is_initialized());
    EXPECT_EQ(kBigJob, held->jobId);
    boost::optional<ZTArchiveManagerStore::Job> job = ZTArchiveManagerStore::Instance().FindJob(kBigJob);
    ASSERT_TRUE(job.is_initialized());
    EXPECT_EQ(35u, job->appId);
}

// Four creates are refused: no job id set, createNew 0, snapKind FS and a null request. Each
// returns 87, and no file is made for the job.
TEST_F(ArchiveStandInTest, RefusesRequestsThatAskForNothingAndCreatesNothing)
{
    ZTArchive archive(nullptr, true, nullptr);
    CreateRet_t reply;
    CreateArgs_t args = Request();
    EXPECT_EQ(87, archive.CreateArchiveForSnapBackup(&args, &reply)) << "no job id yet";
    archive.SetJobID(9);
    args.createNew = 0;
    EXPECT_EQ(87, archive.CreateArchiveForSnapBackup(&args, &reply));
    // This starts from a fresh request, so createNew is 1 again and only snapKind makes the call
    // fail.
    args = Request();
    args.snapKind = "FS";
    EXPECT_EQ(87, archive.CreateArchiveForSnapBackup(&args, &reply));
    EXPECT_EQ(87, archive.CreateArchiveForSnapBackup(nullptr, &reply));
    EXPECT_TRUE(ZTArchive::ArchiveFilesOfJob(9).empty());
    // Refused calls are still recorded: four calls give four requests.
    EXPECT_EQ(4u, ZTArchive::Requests().size());
}

// A close must name the session, group and file of a create reply. A wrong session, or a second
// close of the same file, returns 1168 and leaves the open state as it was.
TEST_F(ArchiveStandInTest, ClosesOnlyTheOpenFileItsReplyNamed)
{
    ZTArchive archive(nullptr, true, nullptr);
    archive.SetJobID(4);
    CreateArgs_t args = Request();
    CreateRet_t reply;
    ASSERT_EQ(0, archive.CreateArchiveForSnapBackup(&args, &reply));

    CloseAfileRet_t closed;
    CloseAfileArgs_t wrongSession;
    // The session is one above the reply's while the group and file are right, so only the session
    // mismatches.
    wrongSession.sessionId = reply.sessionId + 1;
    wrongSession.groupId = reply.groupId;
    wrongSession.archFileId = reply.archFileId;
    EXPECT_EQ(1168, archive.closeAfile(&wrongSession, &closed));
    EXPECT_TRUE(ZTArchive::IsOpen(reply.archFileId));

    CloseAfileArgs_t close;
    close.sessionId = reply.sessionId;
    close.groupId = reply.groupId;
    close.archFileId = reply.archFileId;
    EXPECT_EQ(0, archive.closeAfile(&close, &closed));
    EXPECT_FALSE(ZTArchive::IsOpen(reply.archFileId));
    EXPECT_EQ(1168, archive.closeAfile(&close, &closed)) << "already closed";

    std::vector<ZTArchiveRequestRecord> requests = ZTArchive::Requests();
    // The four requests are the create, the wrong-session close, the good close and the repeated
    // close. Index 2 is the successful close, with result 0.
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ(ZTArchiveRequestRecord::Create, requests[0].kind);
    EXPECT_EQ(ZTArchiveRequestRecord::Close, requests[2].kind);
    EXPECT_EQ(reply.archFileId, requests[2].close.archFileId);
    EXPECT_EQ(0, requests[2].result);
}

TEST_F(ArchiveStandInTest, ScriptedFailuresCreateAndCloseNothing)
{
    // A scripted code of 0 still fails the call. The create returns -1 instead, since 0 would read
    // as success.
    Calls().FailNth("ZTArchive::CreateArchiveForSnapBackup", 1, CallFailure{0, "zero is no success"});
    Calls().FailNth("ZTArchive::CreateArchiveForSnapBackup", 2, CallFailure{1450, "no resources"});
    Calls().FailNth("ZTArchive::closeAfile", 1, CallFailure{33, "locked"});
    ZTArchive archive(nullptr, true, nullptr);
    archive.SetJobID(5);
    CreateArgs_t args = Request();
    CreateRet_t reply;
    reply.archFileId = 77;
    EXPECT_EQ(-1, archive.CreateArchiveForSnapBackup(&args, &reply));
    EXPECT_EQ(1450, archive.CreateArchiveForSnapBackup(&args, &reply));
    // A failed create leaves both reply and args as given: archFileId stays 77 and createNew stays
    // 1, whereas a success clears createNew.
    EXPECT_EQ(77u, reply.archFileId) << "a failed call leaves the reply as given";
    EXPECT_EQ(1u, args.createNew);
    EXPECT_TRUE(ZTArchive::ArchiveFilesOfJob(5).empty());
    // Neither the job's files nor the manager store gain an entry from a failed create.
    EXPECT_TRUE(ZTArchiveManagerStore::Instance().ArchiveFiles().empty());

    // The third create is not scripted and succeeds.
    ASSERT_EQ(0, archive.CreateArchiveForSnapBackup(&args, &reply));
    CloseAfileArgs_t close;
    close.sessionId = reply.sessionId;
    close.groupId = reply.groupId;
    close.archFileId = reply.archFileId;
    CloseAfileRet_t closed;
    // The scripted close failure returns 33, and the file stays open.
    EXPECT_EQ(33, archive.closeAfile(&close, &closed));
    EXPECT_TRUE(ZTArchive::IsOpen(reply.archFileId));

    // Reset drops the recorded requests and the created files, including job 5's still-open file.
    Calls().Reset();
    EXPECT_TRUE(ZTArchive::Requests().empty());
    EXPECT_TRUE(ZTArchive::ArchiveFilesOfJob(5).empty());
}

}  // namespace
