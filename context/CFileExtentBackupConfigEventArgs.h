// The events of the file-extent configuration reader, handed to the caller's callback. The
// records live on the reader's stack for the duration of the callback only; in each
// configuration the reader fills the enabled flag and the two sizes, nothing else.
#pragma once

#include <functional>

#include "context/CFileExtentConfiguration.h"
#include "platform/core/CYqError.h"

namespace FILEASEXTENTSAPI {

enum {
    FILE_EXTENT_EVENT_READ_FROM_REGISTRY = 0,  // m_pArgs: CFileExtentBackupReadFromRegistryEventArgs
    FILE_EXTENT_EVENT_NORMALIZE = 1,           // m_pArgs: CFileExtentBackupNormalizeEventArgs
};

struct CFileExtentBackupConfigEventArgs {
    int m_EventType = FILE_EXTENT_EVENT_READ_FROM_REGISTRY;
    void* m_pArgs = nullptr;
};

// The configuration just read from the configuration store.
struct CFileExtentBackupReadFromRegistryEventArgs {
    CFileExtentConfiguration m_Config;
};

// The sizes as supplied and as the reader set them.
struct CFileExtentBackupNormalizeEventArgs {
    CFileExtentConfiguration m_Before;
    CFileExtentConfiguration m_After;
};

typedef std::function<CYqError(CFileExtentBackupConfigEventArgs&)> CFileExtentBackupConfigCallback;

}  // namespace FILEASEXTENTSAPI
