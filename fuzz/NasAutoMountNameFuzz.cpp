// A NAS share text and an auto-mount folder name, as they enter from a subclient or a folder
// listing: the share check, and the name parsers, whose answers must name the folder or lock again.
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/snapmanager/ZTSnapOSUtilNASShare.h"
#include "unix/CsFileSystemNASShareAutoMount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FreshProcess();
    std::string text = fuzz::Text(data, size);
    if (!ZTSnapOSUtilNASShare::ValidateShare(text).IsError() && (text.empty() || text[0] == '-')) {
        abort();  // a share the mount program could read as an option passed the check
    }
    long long tarnhold = 0, app = 0, arch = 0;
    unsigned long long job = 0;
    if (CsFileSystemNASShareAutoMount::ParseDirectoryName(text, tarnhold, app, job, arch)) {
        std::string again = CsFileSystemNASShareAutoMount::DirectoryName("/r", tarnhold, app, job, arch).substr(3);
        long long t2 = 0, a2 = 0, f2 = 0;
        unsigned long long j2 = 0;
        if (!CsFileSystemNASShareAutoMount::ParseDirectoryName(again, t2, a2, j2, f2) || a2 != app || j2 != job ||
            f2 != arch || t2 != CsFileSystemNASShareAutoMount::TarnholdOf(tarnhold)) {
            abort();
        }
    }
    // A lock name the clean-up accepts is exactly the one the record makes for its numbers.
    if (CsFileSystemNASShareAutoMount::ParseLockName(text, tarnhold, app, job) &&
        CsFileSystemNASShareAutoMount::LockFileName(tarnhold, app, job) != text) {
        abort();
    }
    return 0;
}
