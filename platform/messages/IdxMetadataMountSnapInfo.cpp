/*
 * Builds the mount-snapshot record and sets or reads its backup paths as one string list, passing
 * the field's fixed number, tag and schema words to QMMessageBase.
 */
#include "platform/messages/IdxMetadataMountSnapInfo.h"

IdxMetadata::MountSnapInfo::MountSnapInfo() : QMMessageBase(kTypeId1, kTypeId2) {}

IdxMetadata::MountSnapInfo::~MountSnapInfo() {}

int IdxMetadata::MountSnapInfo::setBackupPaths(const std::vector<std::string>& paths)
{
    return setstringlist(kBackupPathsField, kBackupPathsTag, paths, kBackupPathsSchema1, kBackupPathsSchema2);
}

int IdxMetadata::MountSnapInfo::getBackupPaths(std::vector<std::string>& paths) const
{
    return getstringlist(kBackupPathsField, kBackupPathsTag, paths, kBackupPathsSchema1, kBackupPathsSchema2);
}
