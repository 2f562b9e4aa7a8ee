// The file-extent backup property of a subclient, as written into the subclient properties file.
//
// Field 1: the file-extent enabled flag (0 or 1), a 64-bit integer.
// Field 4: the file-extent configuration's text member, a text.
// The type ids, field numbers, tags and schema words below are part of the file format.
#pragma once

#include "platform/messages/QMMessageBase.h"

namespace Pym {

class FileExtentProps : public QMMessageBase {
public:
    static constexpr int kTypeId1 = 0x16;
    static constexpr int kTypeId2 = 0x215;

    static constexpr int kEnabledField = 1;
    static constexpr int kEnabledTag = 1;
    static constexpr unsigned int kEnabledSchema1 = 0x16ba692a;
    static constexpr unsigned int kEnabledSchema2 = 0xef0f04;

    static constexpr int kTextField = 4;
    static constexpr int kTextTag = 4;
    static constexpr unsigned int kTextSchema1 = 0x16ba692a;
    static constexpr unsigned int kTextSchema2 = 0x4f0753;

    FileExtentProps();
    ~FileExtentProps() override;
};

}  // namespace Pym
