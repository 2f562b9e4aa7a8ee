/*
 * Checks the backup base object on its own: what a new object holds, that the filter file its job
 * bag names is removed along with the object, that content handed over from the factory is held
 * until replaced, that the base's hooks succeed without acting, and that the content step creates
 * each list of the job bag. Most tests build a TestBackup directly or use the fixture's m_Backup.
 * The content test connects the job and reads its options before it runs RetrieveSubclientContent.
 */
#include <boost/weak_ptr.hpp>
#include <ctime>
#include <fstream>
#include <sys/stat.h>

#include "content/CsFileSystemUNIXSnapContent.h"
#include "content/CsSnapContentFactory.h"
#include "tests/framework/FrameworkTest.h"

namespace {

namespace key = ZTPYMSnapJobConfig;

class BackupBaseTest : public FrameworkTest {
protected:
    // Uses lstat, so a dangling symbolic link still counts as present; any failure of the call,
    // not only a missing path, reads as absent.
    bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
};

TEST_F(BackupBaseTest, ANewObjectHoldsItsBagsSequencerAndStartTime)
{
    // Reading the clock on both sides of construction bounds the start time the bag records, even
    // if a second boundary falls between the two reads.
    long long before = time(nullptr);
    TestBackup backup;
    long long after = time(nullptr);
    ASSERT_TRUE(backup.m_ptrJobBag);
    ASSERT_TRUE(backup.m_ptrSnapBag);
    ASSERT_TRUE(backup.m_ptrPluginSequencer);
    long long start = backup.Bag().GetJobStartTime();
    EXPECT_LE(before, start);
    EXPECT_GE(after, start);
    EXPECT_EQ(0, backup.Bag().GetJobID());
    EXPECT_EQ("", backup.Bag().GetFilterFileName());
    EXPECT_EQ(backup.m_ptrJobBag, backup.GetBag());
    EXPECT_EQ(nullptr, backup.m_pFilterFile);
    EXPECT_FALSE(backup.GetRawContentFromFactory());
}

TEST_F(BackupBaseTest, TheFilterFileTheJobBagNamesGoesWithTheObject)
{
    std::string filterFile = m_Results.Path() + "/1234_FilterTot.ztf";
    // Only whether each path still exists after destruction is checked; the text written is
    // irrelevant.
    std::ofstream(filterFile) << "SCDIRNAMES\n";
    std::string other = m_Results.Path() + "/other.ztf";
    std::ofstream(other) << "x";
    {
        TestBackup backup;
        backup.Bag().Write(key::idJobInfoFilterFile, filterFile);
        backup.Bag().SetFailJob(true);
    }
    // Destroying the object that named filterFile removed that file, while the other file in the
    // same folder stayed.
    EXPECT_FALSE(Exists(filterFile));
    EXPECT_TRUE(Exists(other));
    {
        TestBackup nameless;  // names no filter file: removes nothing
    }
    EXPECT_TRUE(Exists(other));
}

TEST_F(BackupBaseTest, RawContentFromTheFactoryIsReplacedAndReleased)
{
    CsSnapContentFactory factory;
    CsSnapContentPtr first = factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
    CsSnapContentPtr second = factory.GetSnapContentObjAuto(CSSNAP_CONTENT_TYPE_PLAIN);
    // The weak pointer shows whether the backup still owns first after the test drops its own
    // reference: first stays alive until SetRawContentFromFactory takes second, and that call
    // releases it.
    boost::weak_ptr<CsSnapContent> watch = first;
    m_Backup->SetRawContentFromFactory(first);
    EXPECT_EQ(first, m_Backup->GetRawContentFromFactory());
    first.reset();
    EXPECT_FALSE(watch.expired());
    m_Backup->SetRawContentFromFactory(second);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(second, m_Backup->GetRawContentFromFactory());
}

TEST_F(BackupBaseTest, TheHooksOfTheBaseDoNothingAndSucceed)
{
    // Each hook returns a non-error result and leaves its output arguments as passed: name stays
    // "kept", refJob stays 42, and the preprocessor stays null.
    std::string name = "kept";
    long long refJob = 42;
    EXPECT_FALSE(m_Backup->FormPrevChangeJournalInfoFileName(name, refJob).IsError());
    EXPECT_EQ("kept", name);
    EXPECT_EQ(42, refJob);
    EXPECT_FALSE(m_Backup->DoesPrevBackupStateFileBelongToJobId("cj.ztf", 70).IsError());
    EXPECT_FALSE(m_Backup->CreateChangeJournalInfoFile().IsError());
    boost::shared_ptr<CContentPreprocessor> preprocessor;
    EXPECT_FALSE(m_Backup->GetContentPreprocessor(preprocessor).IsError());
    EXPECT_FALSE(preprocessor);
    EXPECT_FALSE(m_Backup->ValidateSubclientContent().IsError());
    EXPECT_FALSE(m_Backup->ValidateBackupContent().IsError());
}

TEST_F(BackupBaseTest, TheContentStepCreatesTheSubclientBackupAndFilterLists)
{
    // Subclient 35 is given the content "/" before the job connects, so the content step has a
    // path to read; job options are retrieved before content, in the order the step needs.
    ZTManagementStore::Instance().UpdateSubclient(35, [](ZTSubclientRecord& r) { r.content = {"/"}; });
    ConnectJob();
    ASSERT_FALSE(m_Backup->RetrieveJobOptions().IsError());
    ASSERT_FALSE(m_Backup->RetrieveSubclientContent().IsError());
    CsJobBag& bag = m_Backup->Bag();
    // Each of the nine lists of the bag must exist after the step, filter lists included.
    for (const CsSnapContentPtr& list :
         {bag.m_ptrSubclientContent, bag.m_ptrBackupContent, bag.m_ptrFilterNoDirs, bag.m_ptrFilterYesDirsNoPrune,
          bag.m_ptrFilterNoDirsPrune, bag.m_ptrFilterNoFiles, bag.m_ptrFilterYesFiles, bag.m_ptrFilterReserved,
          bag.m_ptrFilterExtraExclude}) {
        ASSERT_TRUE(list);
    }
    // The backup content is bound to mount points; the others are plain lists.
    const CsSnapContent& backupContent = *bag.m_ptrBackupContent;
    const CsSnapContent& subclientContent = *bag.m_ptrSubclientContent;
    const CsSnapContent& extraExclude = *bag.m_ptrFilterExtraExclude;
    // typeid on a reference to a polymorphic object yields its dynamic type, so these compare the
    // classes actually created rather than the declared CsSnapContent.
    EXPECT_EQ(typeid(CsFileSystemUNIXSnapContent), typeid(backupContent));
    EXPECT_EQ(typeid(CsSnapContent), typeid(subclientContent));
    EXPECT_EQ(typeid(CsSnapContent), typeid(extraExclude));
}

}  // namespace
