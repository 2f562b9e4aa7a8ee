#include <gtest/gtest.h>

#include "platform/index/CJobInfoIndexVSSSnap.h"
#include "platform/index/ZTIndexUploadStore.h"
#include "tests/StandInTest.h"

namespace {

class BackupPathFileItemTest : public StandInTest {};

// The browse index learns which records name single files (the files of a migrated index) from
// the records themselves: the sender keeps the mark of each.
TEST_F(BackupPathFileItemTest, TheVSSSenderKeepsWhichRecordsNameFiles)
{
    boost::shared_ptr<SMVolSnapInfo> snapshots(new SMVolSnapInfo);
    CBackupPathInfoArray records;
    records.push_back(boost::shared_ptr<CBackupPathInfo>(new CBackupPathInfo("/solr/a.cfs", "", "/solr/a.cfs")));
    records.push_back(boost::shared_ptr<CBackupPathInfo>(new CBackupPathInfo("/solr/dir", "", "/solr/dir")));
    EXPECT_FALSE(records[1]->IsFileItem()) << "a record names a folder unless marked";
    records[0]->SetFileItem(true);

    CJobInfoIndexVSSSnap sender(snapshots, &records, 29, "tok", "spoolward1");
    ASSERT_FALSE(sender.SendBackupInfo().IsError());

    std::vector<ZTIndexBackupInfo> sends = ZTIndexUploadStore::Instance().BackupInfoSends();
    ASSERT_EQ(1u, sends.size());
    ASSERT_EQ(2u, sends[0].records.size());
    EXPECT_TRUE(sends[0].records[0].IsFileItem());
    EXPECT_FALSE(sends[0].records[1].IsFileItem());
    EXPECT_EQ("CJobInfoIndexVSSSnap", sends[0].sender);
}

}  // namespace
