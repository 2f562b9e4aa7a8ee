// The platform's reader of a process's command line: named options among the arguments.
//
// What holds:
//   - the arguments are copied at construction (argv[0], the program, is skipped; null entries
//     are skipped), so the caller's vector may change afterwards;
//   - an option is an argument that is "-" followed by its name, compared exactly (case
//     counts): "-amr" is the option "amr", "-AMR" is another one; "--" or "=" forms are not
//     options;
//   - GetOption succeeds when the option is present and then gives the argument that follows it
//     as its value, unless that argument is itself an option (begins with "-") or there is none
//     (value ""); an absent option fails with code 2 (CSSNAP_ERR_NOT_FOUND), value untouched.
//     Of several occurrences, the first counts.
// Call point: "CCommandLineArguments::GetOption" (detail: the name); a scripted failure reads as
// an absent option.
#pragma once

#include <string>
#include <vector>

#include "platform/core/CYqError.h"

class CCommandLineArguments {
public:
    CCommandLineArguments(int argc, char** argv);

    CYqError GetOption(const std::string& name);
    CYqError GetOption(const std::string& name, std::string& value);

    const std::vector<std::string>& Arguments() const { return m_Arguments; }

private:
    std::vector<std::string> m_Arguments;
};
