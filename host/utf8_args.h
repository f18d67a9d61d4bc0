// Command-line paths (UTF-8 bytes) to the wide-character paths of the entry
// functions.
#pragma once

#include <string>

// Decodes UTF-8. A byte that is not part of a valid sequence becomes the
// lone surrogate U+DC00 + byte, which the libraries refuse as a path that
// is not valid Unicode, so a bad name is reported rather than replaced.
std::wstring utf8ToWide(const char* text);
