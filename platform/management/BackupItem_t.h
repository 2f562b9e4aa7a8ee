// One path of a content selection and whether it is selected. A plain record.
#pragma once

#include <string>

struct BackupItem_t {
    std::string itemPath;
    bool selected = false;
};
