/*
 * Defines the texts of the snap bag keys declared in the header; all but one equal the identifier
 * without its "id" prefix.
 */
#include "ZTPYMSnapInfo.h"

namespace ZTPYMSnapInfo {
const char* const idSnapInfoDCResourceFile = "SnapInfoDCResourceFile";
// The exception: the text ends in "FileName" while the identifier ends in "File", so a lookup
// built from the identifier's text would miss this key.
const char* const idSnapInfoVolumeResourceFile = "SnapInfoVolumeResourceFileName";
const char* const idSnapInfoShadowSetID = "SnapInfoShadowSetID";
const char* const idSnapInfoProviderType = "SnapInfoProviderType";
const char* const idSnapOptionWritableSnap = "SnapOptionWritableSnap";
const char* const idSnapOptionMountSnapshots = "SnapOptionMountSnapshots";
const char* const idSnapOptionSnapshotsMounted = "SnapOptionSnapshotsMounted";
const char* const idSnapOptionQuiesceResources = "SnapOptionQuiesceResources";
const char* const idSnapOptionResourcesQuiesced = "SnapOptionResourcesQuiesced";
const char* const idSnapOptionCreateCrashConsistentSnap = "SnapOptionCreateCrashConsistentSnap";
const char* const idSnapOptionSnapshotCreationSequence = "SnapOptionSnapshotCreationSequence";
}  // namespace ZTPYMSnapInfo
