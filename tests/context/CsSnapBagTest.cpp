/*
 * Tests the snapshot bag's defaults and its accessors. The constructor writes a fixed list of
 * eleven items to the bag store, in a set order, and sets the creation sequence to 1, the provider
 * type to 1 and the flags checked here to false. The volume snapshot record is held through a
 * shared pointer. Copies of CsSnapBagPtr share one bag, and any holder of m_ptrVolSnapInfo keeps
 * the record alive after every bag is gone.
 */
#include "context/CsSnapBag.h"
#include "tests/StandInTest.h"

namespace {

class CsSnapBagTest : public StandInTest {};

TEST_F(CsSnapBagTest, AFreshBagHasAnEmptyRecordAndItsDefaults)
{
    CsSnapBag bag;
    // The constructor always creates the record, and it starts equal to a default-built
    // SMVolSnapInfo.
    ASSERT_TRUE(bag.m_ptrVolSnapInfo);
    EXPECT_EQ(SMVolSnapInfo(), *bag.m_ptrVolSnapInfo);
    EXPECT_EQ(1, bag.GetSnapCreationSequence());
    EXPECT_FALSE(bag.IsMountSnapshots());
    EXPECT_FALSE(bag.IsSnapshotsMounted());
    EXPECT_FALSE(bag.IsCreateCrashConsistentSnap());
    EXPECT_EQ("", bag.GetVolumeResourceFile());
    EXPECT_TRUE(bag.m_MetadataFiles.empty());
    EXPECT_EQ(FILEASEXTENTSAPI::CFileExtentConfiguration(), bag.m_SubclientProperties.m_FileExtentConfig);

    long long provider = 0;
    // The provider type has no accessor of its own, so it is read through the generic Read. Its
    // default is 1.
    EXPECT_FALSE(bag.Read(ZTPYMSnapInfo::idSnapInfoProviderType, provider).IsError());
    EXPECT_EQ(1, provider);
    std::vector<std::string> written;
    // The journal's detail field holds the key of each write, so this collects the order in which
    // the constructor writes its items.
    for (const CallRecord& call : Calls().Journal("CBag::Write")) {
        written.push_back(call.detail);
    }
    EXPECT_EQ((std::vector<std::string>{"SnapInfoDCResourceFile", "SnapInfoVolumeResourceFileName",
                                        "SnapInfoShadowSetID", "SnapInfoProviderType", "SnapOptionWritableSnap",
                                        "SnapOptionMountSnapshots", "SnapOptionSnapshotsMounted",
                                        "SnapOptionQuiesceResources", "SnapOptionResourcesQuiesced",
                                        "SnapOptionCreateCrashConsistentSnap", "SnapOptionSnapshotCreationSequence"}),
              written);
}

TEST_F(CsSnapBagTest, AccessorsRoundTripAndHoldersShareTheRecord)
{
    CsSnapBagPtr bag(new CsSnapBag);
    // The horizontal creation sequence reads back as 2.
    EXPECT_FALSE(bag->SetSnapCreationSequence(CSSNAP_CREATION_SEQUENCE_HORIZONTAL).IsError());
    EXPECT_EQ(2, bag->GetSnapCreationSequence());
    bag->SetSnapshotsMounted(true);
    bag->SetCreateCrashConsistentSnap(true);
    EXPECT_TRUE(bag->IsSnapshotsMounted());
    EXPECT_TRUE(bag->IsCreateCrashConsistentSnap());
    // A raw Write of the mount flag is seen by IsMountSnapshots, so the accessor reads the bag
    // item rather than a separate field.
    bag->Write(ZTPYMSnapInfo::idSnapOptionMountSnapshots, true);
    EXPECT_TRUE(bag->IsMountSnapshots());

    // Copying the pointer shares the bag, so a volume added through other shows up through bag.
    CsSnapBagPtr other = bag;
    SMVolumeInfo volume;
    volume.setSourcePath("/data");
    other->m_ptrVolSnapInfo->addVolume(volume, true);
    EXPECT_EQ(1u, bag->m_ptrVolSnapInfo->numOfVolumes());

    boost::shared_ptr<SMVolSnapInfo> record = bag->m_ptrVolSnapInfo;
    bag.reset();
    other.reset();
    EXPECT_EQ("/data", record->volumeListBegin()->getSourcePath());  // the holder keeps it alive
}

}  // namespace
