// The performance properties of a subclient, as written into the subclient properties file.
//
// Field 1: the subclient's maximum number of data streams, a 64-bit integer.
// Field 2: whether to read on the same physical disk (0 or 1), a 64-bit integer.
// The type ids, field numbers, tags and schema words below are part of the file format.
#pragma once

#include "platform/messages/QMMessageBase.h"

namespace Pym {

class SubclientPerformanceProps : public QMMessageBase {
public:
    static constexpr int kTypeId1 = 0x16;
    static constexpr int kTypeId2 = 0x260;

    static constexpr int kStreamCountField = 1;
    static constexpr int kStreamCountTag = 1;
    static constexpr unsigned int kStreamCountSchema1 = 0x16cc972b;
    static constexpr unsigned int kStreamCountSchema2 = 0x20a0c9;

    static constexpr int kSameDiskField = 2;
    static constexpr int kSameDiskTag = 2;
    static constexpr unsigned int kSameDiskSchema1 = 0x16cc972b;
    static constexpr unsigned int kSameDiskSchema2 = 0x710d5f;

    SubclientPerformanceProps();
    ~SubclientPerformanceProps() override;
};

}  // namespace Pym
