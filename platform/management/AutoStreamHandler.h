// The data-stream planner of a subclient: how many data streams a backup of it may use.
//
// GetMaxNumberOfStreams(subclient, count, ...) writes the subclient's maximum number of data
// streams (the store's maxStreams) into count and answers 0. The flag, the two numbers and the
// handler pointer after the count are the platform's own (callers pass false, 0, 0, null) and
// select nothing here. Answers 87 for a null subclient, ZTMGMT_NOT_FOUND without a record,
// ZTMGMT_PROPERTY_NOT_SET when the maximum is not set; the count is untouched then.
// Call point "AutoStreamHandler::GetMaxNumberOfStreams" (detail: application id); a scripted
// failure answers its code (1 for 0) and leaves the count alone.
#pragma once

class Subclient;

class AutoStreamHandler {
public:
    static int GetMaxNumberOfStreams(Subclient* subclient, int& count, bool reserved1, int reserved2,
                                     unsigned long reserved3, AutoStreamHandler* handler);
};
