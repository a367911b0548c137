// Server-chosen text (header values, file names, certificate texts) made safe
// to put on a terminal: control bytes never reach it raw.
#pragma once

#include <cstddef>
#include <string>

// Every byte below 0x20 and 0x7F written as \xNN (so an ESC sequence shows as
// text); a backslash stays as it is. Other bytes are copied.
std::string escapeControls(const char* text, size_t len);
std::string escapeControls(const char* text);
