// The configuration text, then every reader over what it stored.
#include "platform/core/ZTConfigStore.h"
#include "platform/core/ZTPlatformInfo.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FreshProcess();
    // Every reader below works on the single store instance, which receives the input text.
    ZTConfigStore& store = ZTConfigStore::Instance();
    // Text that the store rejects ends the run, so the readers see only stored data.
    if (store.LoadText(fuzz::Text(data, size)).IsError()) {
        return 0;
    }
    ZTPlatformInfo info;
    // Each name is read through every reader type, so a value stored as one type is also read as
    // the others.
    for (const char* name : {"nSnapEngine", "sSNAPPART", "mszExcludeTypes", "Diag:X"}) {
        unsigned long number = 0;
        unsigned int narrow = 0;
        long long wide = 0;
        std::string text;
        std::vector<std::string> list;
        // The results are ignored; only the reading itself is exercised.
        info.getNumber("FileSystemAgent", name, &number);
        info.getNumber("FileSystemAgent", name, &narrow);
        info.getRegInt("FileSystemAgent", name, &wide);
        info.getString("FileSystemAgent", name, text);
        info.getMultiString("FileSystemAgent", name, list);
    }
    return 0;
}
