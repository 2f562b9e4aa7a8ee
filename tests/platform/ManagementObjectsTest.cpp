/*
 * Checks the management objects that read the shared ZTManagementStore, the StoreResults writer
 * that puts one path per line into a job results file, and CAverageCounter. The Subclient getters
 * shown answer 0 with the value, ZTMGMT_NOT_FOUND when the store holds no record for their ids, or
 * ZTMGMT_PROPERTY_NOT_SET when the record leaves the field empty, and leave the output untouched
 * on anything but 0. Calls().FailNth scripts the nth call at a named point to fail, so each test
 * picks n by counting the calls that come before it. A StoreResults writer must be opened before
 * putLine and closed once, and CAverageCounter pairs Start with Stop.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/management/ApplicationId.h"
#include "platform/core/CAverageCounter.h"
#include "platform/index/StoreResults.h"
#include "platform/management/Subclient.h"
#include "platform/management/ZTManagementStore.h"
#include "tests/StandInTest.h"
#include "tests/TempDir.h"

namespace {

class ManagementObjectsTest : public StandInTest {};

// Returns each line of the file without its line break; a missing or unreadable file gives an
// empty vector.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(ManagementObjectsTest, SubclientGettersAnswerFromTheStoreRecord)
{
    // The store has no record for tarnhold 2 and application 45 yet, so the getter answers
    // NOT_FOUND and flag keeps its value true.
    Subclient subclient(2, 45);
    bool flag = true;
    long big = 7;
    EXPECT_EQ(ZTMGMT_NOT_FOUND, subclient.IsFileExtentBackupDisabled(flag, NULL));
    EXPECT_TRUE(flag);

    ZTSubclientRecord record;
    record.tarnholdId = 2;
    record.appId = 45;
    record.fileExtent.disabled = false;
    record.fileExtent.bigFileSizeMB = 2048;
    // The getters look the record up on each call, so storing it now is seen by the object built
    // before it.
    ZTManagementStore::Instance().PutSubclient(record);
    EXPECT_EQ(0, subclient.IsFileExtentBackupDisabled(flag, NULL));
    EXPECT_FALSE(flag);
    EXPECT_EQ(0, subclient.getBigFileSize(big, NULL));
    EXPECT_EQ(2048, big);
    int extent = 9;
    // The record never set extentSizeMB, so the answer is PROPERTY_NOT_SET and extent keeps 9.
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, subclient.getExtentSize(extent, NULL));
    EXPECT_EQ(9, extent);

    // A change in the store is seen by an object made before it.
    ZTManagementStore::Instance().UpdateSubclient(45, [](ZTSubclientRecord& r) { r.fileExtent.extentSizeMB = 8; });
    EXPECT_EQ(0, subclient.getExtentSize(extent, NULL));
    EXPECT_EQ(8, extent);

    // Only the first call at this point fails: it returns the injected 0x306 and leaves flag true,
    // and the next call reaches the record, where the field is unset.
    Calls().FailNth("Subclient::getBackupFilesAsExtents", 1, CallFailure{0x306, "db down"});
    flag = true;
    EXPECT_EQ(0x306, subclient.getBackupFilesAsExtents(flag, NULL));
    EXPECT_TRUE(flag);
    EXPECT_EQ(ZTMGMT_PROPERTY_NOT_SET, subclient.getBackupFilesAsExtents(flag, NULL));
}

TEST_F(ManagementObjectsTest, ApplicationIdOwnsOneSubclientPerApplication)
{
    ApplicationId unknown(2, 99);
    EXPECT_EQ(nullptr, unknown.getSubclient(NULL));

    ZTSubclientRecord record;
    record.tarnholdId = 2;
    record.appId = 45;
    ZTManagementStore::Instance().PutSubclient(record);
    ApplicationId otherDomain(3, 45);
    EXPECT_EQ(nullptr, otherDomain.getSubclient(NULL));
    ApplicationId app(2, 45);
    // getSubclient keeps the object it found, so a second call returns the same pointer rather
    // than a new object.
    Subclient* first = app.getSubclient(NULL);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, app.getSubclient(NULL));
    EXPECT_EQ(45u, first->getAppId());
    EXPECT_EQ("2:45", app.toString(NULL));
    // The earlier getSubclient calls are unknown (1), otherDomain (2) and two on app (3, 4), so
    // the fifth is the next one, which answers null even though a Subclient is already held.
    Calls().FailNth("ApplicationId::getSubclient", 5);  // counted over all ApplicationId objects
    EXPECT_EQ(nullptr, app.getSubclient(NULL));
}

TEST_F(ManagementObjectsTest, ResultsFileKeepsOneLinePerEntryAndRefusesLineBreaks)
{
    TempDir dir;
    // The writer's folder is dir/ZT_JobResults/2/0/1203; a putLine before openFile finds no open
    // file and answers EBADF.
    StoreResults results(2, 1203, true, dir.Path().c_str());
    EXPECT_EQ(EBADF, results.putLine("/early", false));
    // The second argument lets openFile make missing folders (with false the missing-folder case
    // at the end gets ENOENT), and the third appends to an existing list.
    ASSERT_EQ(0, results.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true));
    EXPECT_EQ(dir.Path() + "/ZT_JobResults/2/0/1203/JobFailedList.txt", results.FilePath());
    EXPECT_EQ(0, results.putLine("/filer1/vol/a", false));
    // An entry holding a line break would read back as two entries, so putLine refuses \n and \r
    // with EINVAL and writes nothing; a null entry is refused the same way.
    EXPECT_EQ(EINVAL, results.putLine("/filer1/vol/b\n/forged/entry", false));
    EXPECT_EQ(EINVAL, results.putLine("/carriage\rreturn", false));
    EXPECT_EQ(EINVAL, results.putLine(nullptr, false));
    EXPECT_EQ(0, results.putLine("/filer1/vol/c", true));
    // putLine has been called six times (early, a, b, carriage, null, c), so the seventh, the next
    // one, fails with ENOSPC and its entry never reaches the file.
    Calls().FailNth("StoreResults::putLine", 7, CallFailure{ENOSPC, "full"});
    EXPECT_EQ(ENOSPC, results.putLine("/not/written", false));
    EXPECT_EQ(0, results.closeFile());
    // A second close finds no open file and answers EBADF.
    EXPECT_EQ(EBADF, results.closeFile());
    // Only the two accepted entries reach the file, in the order written.
    EXPECT_EQ((std::vector<std::string>{"/filer1/vol/a", "/filer1/vol/c"}), ReadLines(results.FilePath()));

    // Reopening appends; without append the list starts empty.
    StoreResults again(2, 1203, true, dir.Path().c_str());
    ASSERT_EQ(0, again.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true));
    again.putLine("/filer1/vol/d", false);
    again.closeFile();
    // The lines are a, c and the appended d.
    EXPECT_EQ(3u, ReadLines(again.FilePath()).size());
    StoreResults fresh(2, 1203, true, dir.Path().c_str());
    ASSERT_EQ(0, fresh.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, false));
    fresh.closeFile();
    EXPECT_TRUE(ReadLines(fresh.FilePath()).empty());

    // An unknown file kind is refused with EINVAL.
    EXPECT_EQ(EINVAL, fresh.openFile(77, true, true));
    StoreResults missing(2, 1, true, dir.Path().c_str());
    // Job 1 has no folder yet, and the second argument false forbids making it, giving ENOENT.
    EXPECT_EQ(ENOENT, missing.openFile(RESULTS_FILE_JOB_FAILED_LIST, false, true));
}

TEST_F(ManagementObjectsTest, AResultsFileThatIsASymbolicLinkIsReplacedAndItsTargetKept)
{
    TempDir dir;
    std::string victim = dir.Path() + "/victim";
    std::ofstream(victim) << "kept\n";
    std::string folder = dir.Path() + "/ZT_JobResults/2/0/1203";
    std::filesystem::create_directories(folder);
    // The results file name is made a symbolic link to a file outside the results tree that holds
    // "kept".
    std::filesystem::create_symlink(victim, folder + "/JobFailedList.txt");

    // Both open modes are tried: truncating or appending, openFile must put a regular file in the
    // link's place and never write through the link.
    for (bool append : {false, true}) {
        StoreResults results(2, 1203, true, dir.Path().c_str());
        EXPECT_EQ(0, results.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, append));
        EXPECT_EQ(0, results.putLine("/a", true));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(results.FilePath())));
        EXPECT_EQ(std::vector<std::string>{"kept"}, ReadLines(victim));
        std::filesystem::remove(results.FilePath());
        // The link is put back so the next pass starts from the same state.
        std::filesystem::create_symlink(victim, folder + "/JobFailedList.txt");
    }
}

TEST_F(ManagementObjectsTest, TheDefaultResultsBaseIsOneNoOtherUserCanMakeFirst)
{
    // Each row gives the effective user id, the three settings passed in (null meaning unset) and
    // the base expected.
    struct Case {
        uid_t euid;
        const char* resultsDir;
        const char* stateHome;
        const char* home;
        const char* base;
    } cases[] = {
        {0, nullptr, "/root/.state", "/root", "/var/lib/ztpymsnap/results"},
        {0, "", nullptr, "/root", "/var/lib/ztpymsnap/results"},
        {0, "/srv/results", nullptr, "/root", "/srv/results"},
        {1000, "/srv/results", "/home/u/.state", "/home/u", "/srv/results"},
        {1000, nullptr, "/home/u/.state", "/home/u", "/home/u/.state/ztpymsnap/results"},
        {1000, nullptr, "", "/home/u", "/home/u/.local/state/ztpymsnap/results"},
        {1000, nullptr, "relative/state", "/home/u", "/home/u/.local/state/ztpymsnap/results"},
        {1000, nullptr, nullptr, "/home/u", "/home/u/.local/state/ztpymsnap/results"},
        {1000, nullptr, nullptr, "relative", ""},
        {1000, nullptr, nullptr, nullptr, ""},
    };
    // Traced from the rows: user 0 ignores stateHome and home, taking a non-empty resultsDir or
    // else /var/lib/ztpymsnap/results; other users take resultsDir first, then an absolute
    // stateHome plus /ztpymsnap/results, then an absolute home plus
    // /.local/state/ztpymsnap/results; empty or relative values are skipped, and with none usable
    // the answer is empty.
    for (const Case& c : cases) {
        EXPECT_EQ(c.base, StoreResults::DefaultBaseDirectory(c.euid, c.resultsDir, c.stateHome, c.home))
            << c.euid << " " << (c.resultsDir ? c.resultsDir : "-") << " " << (c.stateHome ? c.stateHome : "-") << " "
            << (c.home ? c.home : "-");
    }
}

TEST_F(ManagementObjectsTest, WithoutABaseNoFileIsOpenedBelowTheRoot)
{
    // An empty or relative base gives no usable folder, so openFile must answer EINVAL instead of
    // building ZT_JobResults from the filesystem root, and log exactly one error naming the base.
    for (const char* base : {"", "relative/base"}) {
        StoreResults::SetBaseDirectory(base);
        StoreResults results(5, 7, false, nullptr);
        EXPECT_EQ(EINVAL, results.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true)) << base;
        EXPECT_FALSE(std::filesystem::exists("/ZT_JobResults"));
        EXPECT_EQ(1u, Lines("No usable results base [" + std::string(base) + "]", LOG_ERROR).size());
        // Clearing the log lets the second pass count only its own line.
        m_Log->Clear();
    }
}

TEST_F(ManagementObjectsTest, ResultsFileWritersDefaultToTheBaseDirectory)
{
    TempDir dir;
    StoreResults::SetBaseDirectory(dir.Path());
    // With no folder given, the writer takes the process-wide base set above; with the third
    // argument false, the path holds only the first id, 5.
    StoreResults results(5, 7, false, nullptr);
    ASSERT_EQ(0, results.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true));
    EXPECT_EQ(dir.Path() + "/ZT_JobResults/5/JobFailedList.txt", results.FilePath());
    // Calls().Reset() also restores the process-wide base, so the setting does not carry into
    // later tests.
    Calls().Reset();
    EXPECT_NE(dir.Path(), StoreResults::BaseDirectory());
}

TEST_F(ManagementObjectsTest, ConcurrentLinesAreNeitherLostNorInterleaved)
{
    TempDir dir;
    StoreResults results(2, 9, true, dir.Path().c_str());
    ASSERT_EQ(0, results.openFile(RESULTS_FILE_JOB_FAILED_LIST, true, true));
    // Eight threads each write 200 distinct entries of over 100 characters, 1600 lines in all.
    const int threads = 8, perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&results, t] {
            for (int i = 0; i < perThread; ++i) {
                results.putLine(("/share/" + std::to_string(t) + "/" + std::string(100, 'x') + std::to_string(i)).c_str(),
                                false);
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    results.closeFile();
    std::vector<std::string> lines = ReadLines(results.FilePath());
    ASSERT_EQ(static_cast<size_t>(threads * perThread), lines.size());
    std::set<std::string> unique(lines.begin(), lines.end());
    // The same count with all lines distinct means no line was lost, doubled or split, and each
    // starting with /share/ means no two were merged mid-line.
    EXPECT_EQ(lines.size(), unique.size());
    for (const std::string& line : lines) {
        EXPECT_EQ(0u, line.find("/share/"));
    }
}

TEST_F(ManagementObjectsTest, AverageCounterAccumulatesSamplesBetweenStartAndStop)
{
    CAverageCounter counter(nullptr);
    EXPECT_TRUE(counter.EnableLogging(30));
    EXPECT_TRUE(counter.Reset());
    EXPECT_TRUE(counter.SetName("Prepare snap counter", 1203));
    EXPECT_FALSE(counter.Stop());  // nothing running
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(counter.Start());
        EXPECT_TRUE(counter.Stop());
    }
    // Three Start and Stop pairs give three samples, and the total, which sums them, is at least
    // the largest.
    EXPECT_EQ(3u, counter.Count());
    EXPECT_LE(counter.MinMicroseconds(), counter.MaxMicroseconds());
    EXPECT_GE(counter.TotalMicroseconds(), counter.MaxMicroseconds());
    EXPECT_TRUE(counter.PrintStatistics());
    // PrintStatistics logs at info level with the name and job id given to SetName.
    EXPECT_TRUE(m_Log->Contains("Counter [Prepare snap counter] JobId [1203]: samples [3]", LOG_INFO));

    EXPECT_TRUE(counter.Start());
    // Reset while running stops the counter and clears the samples, but keeps the name and the
    // logging interval.
    EXPECT_TRUE(counter.Reset());
    EXPECT_FALSE(counter.IsRunning());
    EXPECT_EQ(0u, counter.Count());
    EXPECT_EQ("Prepare snap counter", counter.Name());
    EXPECT_EQ(30, counter.LoggingInterval());

    // Start has been called three times in the loop and once before Reset, so the fifth call, the
    // next one, fails and the counter stays stopped.
    Calls().FailNth("CAverageCounter::Start", 5);
    EXPECT_FALSE(counter.Start());
    EXPECT_FALSE(counter.IsRunning());
}

}  // namespace
