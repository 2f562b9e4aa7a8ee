/*
 * Copies the program's arguments once and looks options up in them by exact "-name" match. The
 * following argument is taken as the value unless it starts with "-".
 */
#include "platform/core/CCommandLineArguments.h"

#include "platform/core/CallPoints.h"
#include "platform/core/FXErrorUtil.h"

CCommandLineArguments::CCommandLineArguments(int argc, char** argv)
{
    // Starts at 1 to skip the program name; a null argv gives no arguments.
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        if (argv[i] != nullptr) {
            m_Arguments.push_back(argv[i]);
        }
    }
}

CYqError CCommandLineArguments::GetOption(const std::string& name)
{
    std::string ignored;
    // A presence test only: the value is read and dropped.
    return GetOption(name, ignored);
}

CYqError CCommandLineArguments::GetOption(const std::string& name, std::string& value)
{
    if (CallPoints::Instance().Enter("CCommandLineArguments::GetOption", name) || name.empty()) {
        return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "Option [%s] not found.", name.c_str());
    }
    const std::string wanted = "-" + name;
    for (size_t i = 0; i < m_Arguments.size(); ++i) {
        if (m_Arguments[i] != wanted) {
            continue;
        }
        // Example: for "-amr 5 -v", amr gives "5" and v gives "". A next argument of "-5" counts
        // as an option, so the value is "". An empty next argument is taken as the value.
        if (i + 1 < m_Arguments.size() && (m_Arguments[i + 1].empty() || m_Arguments[i + 1][0] != '-')) {
            value = m_Arguments[i + 1];
        } else {
            value.clear();
        }
        // Returning inside the loop makes the first occurrence win.
        return CYqError::Success();
    }
    return FXErrorUtil::ErrorInt(FXLOC, CSSNAP_ERR_NOT_FOUND, "Option [%s] not found.", name.c_str());
}
