// Settings for collecting the file-extent configuration from a subclient properties file. The
// reader does not support that source, so nothing is collected into it yet.
#pragma once

namespace FILEASEXTENTSAPI {

struct CFileExtentCollectConfig {
};

}  // namespace FILEASEXTENTSAPI
