// One InterSystems Cache instance as the Cache backup records it: what it quiesces and releases,
// and what the resource file "CacheDBResources.ztf" lists.
//
// Field 1: the instance's name, a text.
// Field 2: the instance's installation directory, a text.
// Field 3: the journals, a list of texts "<journal name>=<journal directory>", in the order of
//          the job's content lines.
// Field 4: the databases, a list of texts "<database name>=<database directory>".
// Field 5: the WIJ file, a text "<WIJ directory>/CACHE.WIJ".
// The type ids, field numbers, tags and schema words below are part of the file format.
#pragma once

#include "platform/messages/QMMessageBase.h"

namespace FileScan {

class CacheDBSingleInstance : public QMMessageBase {
public:
    static constexpr int kTypeId1 = 39;
    static constexpr int kTypeId2 = 13;
    static constexpr unsigned int kSchema1 = 0x27c2907d;

    static constexpr int kNameField = 1;
    static constexpr int kNameTag = 1;
    static constexpr unsigned int kNameSchema2 = 0x530c0;

    static constexpr int kDirectoryField = 2;
    static constexpr int kDirectoryTag = 5;
    static constexpr unsigned int kDirectorySchema2 = 0xab3cf2;

    static constexpr int kJournalsField = 3;
    static constexpr int kJournalsTag = 9;
    static constexpr unsigned int kJournalsSchema2 = 0xc1503d;

    static constexpr int kDatabasesField = 4;
    static constexpr int kDatabasesTag = 10;
    static constexpr unsigned int kDatabasesSchema2 = 0xeca76;

    static constexpr int kWIJFileField = 5;
    static constexpr int kWIJFileTag = 11;
    static constexpr unsigned int kWIJFileSchema2 = 0x2df81d;

    CacheDBSingleInstance();
    ~CacheDBSingleInstance() override;
};

}  // namespace FileScan
