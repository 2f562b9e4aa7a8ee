// Content lines of every content kind (plain, UNIX, Cache, NAS share): the first byte picks the
// kind, the rest are lines added one by one, then the list is walked.
#include "content/CsSnapContentFactory.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    fuzz::FreshProcess();
    static const unsigned int kKinds[] = {CSSNAP_CONTENT_TYPE_PLAIN, 0x10, 0x400000, 0x800000};
    CsSnapContentFactory factory;
    CsSnapContentPtr list = factory.GetSnapContentObjAuto(kKinds[data[0] % 4]);
    if (!list) {
        return 0;
    }
    for (std::string line : fuzz::Split(fuzz::Text(data + 1, size - 1), '\n')) {
        list->AddItem(line);
    }
    for (CsSnapContent::ItemIterator it = list->ItemListBegin(); it != list->ItemListEnd(); ++it) {
        (*it)->AsString();
        (*it)->AsRawString();
    }
    return 0;
}
