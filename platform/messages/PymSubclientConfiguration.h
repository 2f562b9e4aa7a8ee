// The content of the subclient properties file: one record whose fields are nested records.
//
// Field 1: a Pym::FileExtentProps record.
// Field 2: a Pym::SubclientPerformanceProps record.
// Either may be absent; a configuration with no field set is still a complete record.
// The type ids, field numbers, tags and schema words below are part of the file format.
#pragma once

#include "platform/messages/QMMessageBase.h"

namespace Pym {

class SubclientConfiguration : public QMMessageBase {
public:
    static constexpr int kTypeId1 = 0x16;
    static constexpr int kTypeId2 = 0x247;

    static constexpr int kFileExtentField = 1;
    static constexpr int kFileExtentTag = 1;
    static constexpr unsigned int kFileExtentSchema1 = 0x167938cb;
    static constexpr unsigned int kFileExtentSchema2 = 0x27b14a;

    static constexpr int kPerformanceField = 2;
    static constexpr int kPerformanceTag = 2;
    static constexpr unsigned int kPerformanceSchema1 = 0x167938cb;
    static constexpr unsigned int kPerformanceSchema2 = 0x2a1990;

    SubclientConfiguration();
    ~SubclientConfiguration() override;
};

}  // namespace Pym
