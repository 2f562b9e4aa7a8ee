/*
 * Gives each diagnostic switch name declared in the header its text, which is always the
 * identifier without its "id" prefix; external linkage gives every unit the same definition.
 */
#include "SXSnapDiagId.h"

namespace SXSnapDiagId {
const char* const idSubclientConf = "SubclientConf";
const char* const idPopulateMeditechSampleContent = "PopulateMeditechSampleContent";
const char* const idSkipStorageSpaceCheck = "SkipStorageSpaceCheck";
const char* const idEnableAdvancedPlugins = "EnableAdvancedPlugins";
const char* const idCreateCrashConsistentSnap = "CreateCrashConsistentSnap";
const char* const idMeditechEnvironmentSimulator = "MeditechEnvironmentSimulator";
const char* const idMeditechSingleVolumeProcessing = "MeditechSingleVolumeProcessing";
const char* const idDedupeDBSnapBackup = "DedupeDBSnapBackup";
const char* const idSnapResourcesHorizontal = "SnapResourcesHorizontal";
}  // namespace SXSnapDiagId
