// Keys of the snap bag (CsSnapBag). The texts are stored exactly as given.
#pragma once

namespace ZTPYMSnapInfo {
extern const char* const idSnapInfoDCResourceFile;
extern const char* const idSnapInfoVolumeResourceFile;
extern const char* const idSnapInfoShadowSetID;
extern const char* const idSnapInfoProviderType;
extern const char* const idSnapOptionWritableSnap;
extern const char* const idSnapOptionMountSnapshots;
extern const char* const idSnapOptionSnapshotsMounted;
extern const char* const idSnapOptionQuiesceResources;
extern const char* const idSnapOptionResourcesQuiesced;
extern const char* const idSnapOptionCreateCrashConsistentSnap;
extern const char* const idSnapOptionSnapshotCreationSequence;
}  // namespace ZTPYMSnapInfo

// Values of "SnapOptionSnapshotCreationSequence"; every value but 2 means vertical.
enum {
    CSSNAP_CREATION_SEQUENCE_VERTICAL = 1,
    CSSNAP_CREATION_SEQUENCE_HORIZONTAL = 2,
};
