// The mount-snapshot message of the index: the export paths an array-engine job backed up, handed
// to the job manager in serialised form so that later phases know what the snapshots hold.
//
// Field 5: the backup paths, a list of texts in content order. The type ids, field number, tag
// and schema words below are part of the message's format; everything else is QMMessageBase's
// (see there for what callers may rely on and for the call points).
#pragma once

#include <string>
#include <vector>

#include "platform/messages/QMMessageBase.h"

namespace IdxMetadata {

class MountSnapInfo : public QMMessageBase {
public:
    static constexpr int kTypeId1 = 0x65;
    static constexpr int kTypeId2 = 0x34;

    static constexpr int kBackupPathsField = 5;
    static constexpr int kBackupPathsTag = 0xb;
    static constexpr unsigned int kBackupPathsSchema1 = 0x65487ab1;
    static constexpr unsigned int kBackupPathsSchema2 = 0xc09a55;

    MountSnapInfo();
    ~MountSnapInfo() override;

    // The backup paths field, set and read whole; the results are QMMessageBase's.
    int setBackupPaths(const std::vector<std::string>& paths);
    int getBackupPaths(std::vector<std::string>& paths) const;
};

}  // namespace IdxMetadata
