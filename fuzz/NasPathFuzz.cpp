// A NAS path: split into server, share and the rest, and added to a NAS-share content list.
#include "content/CsSnapContentFactory.h"
#include "framework/CsFileSystemSnapshotBase.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FreshProcess();
    std::string path = fuzz::Text(data, size);
    CsFileSystemSnapshotBase backup;
    std::string server, share, rest;
    backup.ParseUNCPath(path, server, share, rest);
    backup.IsUncPath(path);
    CsSnapContentFactory factory;
    CsSnapContentPtr list = factory.GetSnapContentObjAuto(0x800000);
    if (list) {
        list->AddItem(path);
    }
    return 0;
}
