// The index's extended parameters of a metadata upload, an XML message record (type ids 0x30 and
// 0x8f). The engine builds it empty and hands it unchanged to the index-cache upload; its fields
// are the index's own.
#pragma once

#include "platform/messages/QMMessageBase.h"

namespace Indexing {
class CreateIndexExtendedParameters : public QMMessageBase {
public:
    CreateIndexExtendedParameters() : QMMessageBase(0x30, 0x8f) {}
};
}  // namespace Indexing
