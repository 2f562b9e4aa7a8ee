// One data-classifier resource of the snap bag. Nothing fills it yet.
#pragma once

#include <string>

struct DataClassifierResource_t {
    std::string m_ResourceName;
    std::string m_VolumeName;
    std::string m_DatabasePath;
};
