/*
 * Checks that CJobInfoIndexVSSSnap carries each record's migration mark through to the index
 * upload store. Of two records only the first is marked. The one recorded send holds both records
 * in order, with the mark on the first alone, and names the class as its sender.
 */
#include <gtest/gtest.h>

#include "platform/index/CJobInfoIndexVSSSnap.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "tests/StandInTest.h"

namespace {

class BackupPathMigrationTest : public StandInTest {};

// The browse index learns which records belong to migrated content from the records themselves:
// the sender keeps the mark of each.
TEST_F(BackupPathMigrationTest, TheVSSSenderKeepsWhichRecordsAreMigrated)
{
    boost::shared_ptr<SMVolSnapInfo> snapshots(new SMVolSnapInfo);
    CBackupPathInfoArray records;
    records.push_back(boost::shared_ptr<CBackupPathInfo>(new CBackupPathInfo("/solr/a.cfs", "", "/solr/a.cfs")));
    records.push_back(boost::shared_ptr<CBackupPathInfo>(new CBackupPathInfo("/solr/dir", "", "/solr/dir")));
    // An unmarked record reads as not migrated, so the second record's false below is the default,
    // not a cleared mark.
    EXPECT_FALSE(records[1]->IsMigrationContent()) << "a record is not migrated unless marked";
    records[0]->SetMigrationContent(true);

    CJobInfoIndexVSSSnap sender(snapshots, &records, 29, "tok", "spoolward1");
    ASSERT_FALSE(sender.SendBackupInfo().IsError());

    std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    ASSERT_EQ(2u, sends[0].records.size());
    EXPECT_TRUE(sends[0].records[0].IsMigrationContent());
    EXPECT_FALSE(sends[0].records[1].IsMigrationContent());
    EXPECT_EQ("CJobInfoIndexVSSSnap", sends[0].sender);
}

}  // namespace
