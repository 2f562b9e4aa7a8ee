/*
 * Tests for SMVolSnapInfo, a record that holds a volume list, a snapshot list and a
 * volume-to-snapshot map, together with job parameters and flags. They check how addVolume assigns
 * ids, and that deleteVolume removes a volume with its map entries. They also check that edits
 * made through iterators and find results persist, that 64-bit flags keep their high bits, what
 * each reset mode clears, and that copies are independent values.
 */
#include <gtest/gtest.h>

#include "platform/snapmanager/SMVolSnapInfo.h"

namespace {

// Id 0 is the default, and with the assigning flag set addVolume treats it as "give me an id".
SMVolumeInfo Volume(const std::string& path, int id = 0)
{
    SMVolumeInfo volume;
    volume.setSourcePath(path);
    volume.setSMVolumeId(id);
    return volume;
}

// Collects ids in list order, which these tests show is insertion order.
std::vector<int> VolumeIds(const SMVolSnapInfo& record)
{
    std::vector<int> ids;
    for (auto it = record.volumeListBegin(); it != record.volumeListEnd(); ++it) {
        ids.push_back(it->getSMVolumeId());
    }
    return ids;
}

TEST(SMVolSnapInfoTest, AddVolumeGivesEveryVolumeAnIdUniqueInTheRecord)
{
    SMVolSnapInfo record;
    // An assigned id is one above the highest id in use: an empty record gives 1, then 2. A
    // requested id that is taken is replaced the same way, so a taken 2 becomes 7+1=8.
    EXPECT_EQ(1, record.addVolume(Volume("/a"), true));
    EXPECT_EQ(2, record.addVolume(Volume("/b"), true));
    EXPECT_EQ(7, record.addVolume(Volume("/c", 7), true));   // a free id is kept
    EXPECT_EQ(8, record.addVolume(Volume("/d", 2), true));   // a taken id is replaced
    EXPECT_EQ(2, record.addVolume(Volume("/e", 2), false));  // taken as given
    // The list holds id 2 twice, so passing false bypasses the uniqueness check altogether.
    EXPECT_EQ((std::vector<int>{1, 2, 7, 8, 2}), VolumeIds(record));
    EXPECT_EQ(5u, record.numOfVolumes());
}

TEST(SMVolSnapInfoTest, AddVolumeSeesIdsChangedThroughTheListOrRemoved)
{
    SMVolSnapInfo record;
    record.addVolume(Volume("/a"), true);
    record.addVolume(Volume("/b"), true);
    // Changed in place, as the snapshot manager renumbers a request's volumes.
    record.volumeListBegin()->setSMVolumeId(9);
    // Ids are read from the list at each call, not from a cached counter. The 9 set in place makes
    // a taken 9 become 10.
    EXPECT_EQ(10, record.addVolume(Volume("/c", 9), true));
    EXPECT_EQ(1, record.addVolume(Volume("/d", 1), true));  // 1 is free again
    record.findVolume(2)->setSMVolumeId(20);
    // After 2 became 20, the highest id in use is 20, so an unnumbered volume gets 21.
    EXPECT_EQ(21, record.addVolume(Volume("/e"), true));
    ASSERT_TRUE(record.deleteVolume(21));
    // A deleted id is free again at once.
    EXPECT_EQ(21, record.addVolume(Volume("/f", 21), true));
    EXPECT_EQ((std::vector<int>{9, 20, 10, 1, 21}), VolumeIds(record));
}

TEST(SMVolSnapInfoTest, DeleteVolumeRemovesTheVolumeAndItsMapEntriesButKeepsSnapshots)
{
    SMVolSnapInfo record;
    for (const char* path : {"/filer/a", "/filer/b", "/filer/c"}) {
        record.addVolume(Volume(path), true);
    }
    SMSnapInfo snap;
    snap.setSMSnapId(40);
    record.addSnap(snap);
    record.addVolSnapMap(SMVolSnapMapInfo(1, 40));
    record.addVolSnapMap(SMVolSnapMapInfo(2, 40));

    // Failed volumes are removed in ascending id order, whatever the order of failure.
    for (int id : {1, 3}) {
        // Map entries that name the deleted volume go with it. Volume 3 had none, and the snapshot
        // those entries named stays.
        EXPECT_TRUE(record.deleteVolume(id));
    }
    // Deleting an id already gone returns false and changes nothing.
    EXPECT_FALSE(record.deleteVolume(3));
    EXPECT_EQ((std::vector<int>{2}), VolumeIds(record));
    EXPECT_EQ("/filer/b", record.volumeListBegin()->getSourcePath());
    // Only volume 2's map entry is left.
    ASSERT_EQ(1u, record.numOfVolSnapMap());
    EXPECT_EQ(SMVolSnapMapInfo(2, 40), *record.volSnapMapListBegin());
    EXPECT_EQ(1u, record.numOfSnap());

    // A reference into the list itself is a valid argument.
    EXPECT_TRUE(record.deleteVolume(record.volumeListBegin()->getSMVolumeId()));
    EXPECT_EQ(0u, record.numOfVolumes());
}

TEST(SMVolSnapInfoTest, ElementsChangedThroughTheListsStayChangedAndIteratorsSurviveAdds)
{
    SMVolSnapInfo record;
    record.addVolume(Volume("/data"), true);
    auto first = record.volumeListBegin();
    record.addVolume(Volume("/home"), true);  // must not invalidate `first`
    first->setVolumeFlags(first->getVolumeFlags() | 0x4);
    first->setVolumeFlagsEx(first->getVolumeFlagsEx() | ZTSM_VOLUMEFLAGS_NAS_NFS_EXPORT |
                            ZTSM_VOLUMEFLAGS_USE_SNAP_FOLDER_FOR_MOUNT);
    first->setMountHostId(0x100000002LL);

    SMSnapInfo snap;
    snap.setSMSnapId(7);
    record.addSnap(snap);
    record.snapListBegin()->setUniqueIdentifier("2_345_678_7");

    const SMVolumeInfo& stored = *record.volumeListBegin();
    EXPECT_EQ(0x4, stored.getVolumeFlags());
    // The flags above bit 31 must survive, so the extended flags are stored in 64 bits.
    EXPECT_EQ(0x280000000ULL, stored.getVolumeFlagsEx());
    EXPECT_EQ(0x100000002LL, stored.getMountHostId());
    EXPECT_EQ("2_345_678_7", record.findSnap(7)->getUniqueIdentifier());
    // findSnap answers nullptr for an id not in the list.
    EXPECT_EQ(nullptr, record.findSnap(8));
    EXPECT_EQ("/home", record.findVolume(2)->getSourcePath());
}

TEST(SMVolSnapInfoTest, ExtendedFlagsKeepBitsAboveThirtyTwo)
{
    SMVolSnapInfo record;
    record.setSnapActionFlagsEx(0x1);
    record.setSnapActionFlagsEx(record.getSnapActionFlagsEx() | VOLSNAP_ACTIONFLAGS_PARTIAL_SNAP);
    // The expected value has a bit above 32 bits, which a 32-bit store would drop.
    EXPECT_EQ(0x400000001ULL, record.getSnapActionFlagsEx());
    record.setSnapActionFlags(0x2);
    record.setSnapActionFlags(record.getSnapActionFlags() | 0x4000000);
    EXPECT_EQ(0x4000002, record.getSnapActionFlags());
}

TEST(SMVolSnapInfoTest, ResetDropsContentAndOptionallyTheParameters)
{
    SMVolSnapInfo filled;
    filled.setJobId(1203);
    filled.setSnapJobId(1203);
    filled.setSourceClientId(9);
    filled.setAppTypeId(29);
    filled.setSnapShotEngineId(81);
    filled.setCopyParamType(2);
    filled.setReserveField1(5);
    filled.setOpMode(SMOPMODE_EXECUTE);
    filled.setSnapActionFlags(2);
    filled.setRetrieveValidFlags(0x21);
    filled.setStatus(SMVOLSNAP_STATUS_PARTIAL_SUCCESS);
    filled.setErrorText("one snapshot failed");
    filled.setControlHostId(12);
    filled.addVolume(Volume("/a"), true);
    filled.addSnap(SMSnapInfo());
    filled.addVolSnapMap(SMVolSnapMapInfo(1, 1));

    SMVolSnapInfo kept(filled);
    // With SMRESET_KEEP_PARAMETERS the lists, status, error text and control host are cleared,
    // while job id, op mode and retrieve flags stay.
    kept.reset(SMRESET_KEEP_PARAMETERS);
    EXPECT_EQ(0u, kept.numOfVolumes() + kept.numOfSnap() + kept.numOfVolSnapMap());
    EXPECT_EQ(0, kept.getStatus());
    EXPECT_EQ("", kept.getErrorText());
    EXPECT_EQ(0, kept.getControlHostId());
    EXPECT_EQ(1203, kept.getJobId());
    EXPECT_EQ(SMOPMODE_EXECUTE, kept.getOpMode());
    EXPECT_EQ(0x21, kept.getRetrieveValidFlags());

    filled.reset(SMRESET_ALL);
    // SMRESET_ALL brings the record back to exactly the default-constructed state.
    EXPECT_EQ(SMVolSnapInfo(), filled);
}

TEST(SMVolSnapInfoTest, CopiesAreIndependentValues)
{
    SMVolSnapInfo original;
    original.addVolume(Volume("/a"), true);
    SMVolSnapInfo copy(original);
    EXPECT_EQ(original, copy);
    // Editing through the copy's iterator must leave the original untouched.
    copy.volumeListBegin()->setArchFileId(889);
    EXPECT_NE(original, copy);
    EXPECT_EQ(0, original.volumeListBegin()->getArchFileId());

    SMVolumeInfo a = Volume("/x");
    SMVolumeInfo b = a;
    // The comparisons include the source GUID and error code fields.
    b.setSourceGUID("\\\\server/share");
    EXPECT_NE(a, b);
    SMSnapInfo s;
    SMSnapInfo t = s;
    t.setErrorCode(SMSNAP_ERROR_VOLUME_OFFLINE);
    EXPECT_NE(s, t);
}

}  // namespace
