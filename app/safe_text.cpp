/*
 * Copies text byte by byte, replacing control bytes with a printable hex form.
 */
#include "app/safe_text.h"

#include <cstring>

std::string escapeControls(const char* text, size_t len) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        // Unsigned, so that bytes from 0x80 up do not turn negative and count as controls.
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string escapeControls(const char* text) { return text ? escapeControls(text, strlen(text)) : std::string(); }
