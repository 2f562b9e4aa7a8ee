// The rule of the line-based files a job writes (the job-failed list, the filter file): one path
// a line. A reader splits at every line feed and may take a carriage return for one, so a text
// holding either would end its line early and start a forged one; a NUL would cut it short.
#pragma once

#include <string>

namespace OneLineText {

// True when the text holds no line feed, carriage return or NUL.
bool Fits(const std::string& text);

// The text with its line feeds, carriage returns and NULs shown as "\n", "\r" and "\0", so that
// naming a refused text in a log line or an error text cannot forge a line there either.
std::string Printable(const std::string& text);

}  // namespace OneLineText
