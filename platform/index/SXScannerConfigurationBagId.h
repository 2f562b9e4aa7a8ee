// Keys of the scanner configuration that a job leaves in its index metadata (the section ""
// of the job's metadata store) for the scans that follow it.
#pragma once

namespace SXScannerConfigurationBagId {
// Flag: the data classifier's databases were frozen around this job's snapshot.
constexpr const char* idDCFreezeDoneByZTFSSnap = "DCFreezeDoneByZTFSSnap";
}  // namespace SXScannerConfigurationBagId
