// Filter rules: lines starting with "+" include, the others exclude; every line is then asked
// whether the rules cover it whole.
#include "platform/management/CFilterSet.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FreshProcess();
    std::vector<std::string> lines = fuzz::Split(fuzz::Text(data, size), '\n');
    CFilterSet filters;
    for (const std::string& line : lines) {
        bool include = !line.empty() && line[0] == '+';
        filters.AddFilterItem(include ? BFILTER_NODE_STATE_INCLUDE_NO_PRUNE : BFILTER_NODE_STATE_EXCLUDE,
                              include ? line.substr(1) : line);
    }
    for (const std::string& line : lines) {
        filters.IsMatchEntireFolder(line);
    }
    return 0;
}
