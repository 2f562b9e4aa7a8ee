// Whether an application keeps its index in version 2 of the index.
//
// shouldUseIndexingV2(management-domain id, application id, out flag) answers 0 and writes the
// application's choice (ZTSubclientRecord::indexingV2 of ZTManagementStore). ZTMGMT_NOT_FOUND
// when the application does not exist (no record, or a record of another management domain),
// ZTMGMT_PROPERTY_NOT_SET when its record does not say; both leave the flag untouched. An
// injected failure returns its code (1 for 0), flag untouched.
// Call point: "shouldUseIndexingV2" (detail "tarnhold:app").
#pragma once

int shouldUseIndexingV2(unsigned long tarnholdId, int appId, bool& useV2);
