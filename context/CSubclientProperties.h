// The subclient properties collected for a job and written to the subclient properties file.
#pragma once

#include "context/CFileExtentConfiguration.h"

struct CSubclientProperties {
    // File-extent backup settings; the default configuration until the properties step reads them.
    FILEASEXTENTSAPI::CFileExtentConfiguration m_FileExtentConfig;
};
