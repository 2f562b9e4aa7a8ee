// The Cache instances of one job, as the resource file "CacheDBResources.ztf" holds them: field n
// (from 1) is the nth instance record (FileScan::CacheDBSingleInstance), in the job's order, and
// nothing else. The type ids, tag and schema words below are part of the file format.
#pragma once

#include "platform/messages/QMMessageBase.h"

namespace FileScan {

class CacheDBInstances : public QMMessageBase {
public:
    static constexpr int kTypeId1 = 39;
    static constexpr int kTypeId2 = 14;

    static constexpr int kInstanceTag = 1;
    static constexpr unsigned int kInstanceSchema1 = 0x27c2907d;
    static constexpr unsigned int kInstanceSchema2 = 0x1c3a5e;

    CacheDBInstances();
    ~CacheDBInstances() override;
};

}  // namespace FileScan
