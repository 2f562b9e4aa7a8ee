#pragma once

// Names of the diagnostic switches: integer settings "Diag:<name>" in section "~FileSystemAgent".
namespace SXSnapDiagId {
extern const char* const idSubclientConf;
extern const char* const idPopulateMeditechSampleContent;
extern const char* const idSkipStorageSpaceCheck;
extern const char* const idEnableAdvancedPlugins;
extern const char* const idCreateCrashConsistentSnap;
extern const char* const idMeditechEnvironmentSimulator;
extern const char* const idMeditechSingleVolumeProcessing;
extern const char* const idDedupeDBSnapBackup;
extern const char* const idSnapResourcesHorizontal;
}  // namespace SXSnapDiagId
