// The job's command line: the arguments are the input cut at NUL bytes.
#include "framework/CsFileSystemSnapshotBase.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FreshProcess();
    std::vector<std::string> args = fuzz::Split(fuzz::Text(data, size), '\0');
    args.insert(args.begin(), "ZtPYMSnapBackup");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    CsFileSystemSnapshotBase backup;
    backup.ParseCommandlineArgs(static_cast<int>(args.size()), argv.data());
    return 0;
}
