// A small exported class of the library that plays no part in a job: the host never calls it
// to run one (the job's entry is CsFileSystemSnapshotBackupFactory). Initialize accepts and
// ignores its arguments; Run writes one information line. Both always succeed.
#pragma once

#include <boost/shared_ptr.hpp>

#include "platform/core/CCommandLineArguments.h"
#include "platform/core/CYqError.h"

class __attribute__((visibility("default"))) CZtPYMSnap {
public:
    CZtPYMSnap();
    ~CZtPYMSnap();

    CYqError Initialize(boost::shared_ptr<CCommandLineArguments> arguments);
    CYqError Run();
};
