// The XML form of the subclient configuration record: read, and written back when it was read.
#include "platform/messages/PymSubclientConfiguration.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FreshProcess();
    Pym::SubclientConfiguration configuration;
    if (configuration.deserialize(fuzz::Text(data, size)) == 0) {
        std::string text;
        configuration.serialize(text, false);
    }
    return 0;
}
