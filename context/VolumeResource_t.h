// One volume resource of the snap bag. Nothing fills it yet.
#pragma once

#include <string>

struct VolumeResource_t {
    std::string m_VolumeName;
};
