// Texts from a file shown safely: a name may hold any byte.
#include "mtrack.h"

namespace {

// Makes text that may hold arbitrary bytes printable, in two ways that both write control bytes as
// \xNN. printescapedutf8 copies well-formed UTF-8 through and takes other high bytes as Latin-1,
// while escaped goes byte by byte and leaves bytes from 0x80 up as they are. utf8length decides
// which bytes form a sequence.
bool iscontrol(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

// The text must end in a zero byte: that byte fails the range tests and && stops there, so a
// sequence cut short gives 0 without reading past the end.
int utf8length(const unsigned char* p) {
    auto continuation = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    const unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return continuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // No overlong forms, no surrogates.
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // Nothing above U+10FFFF.
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

void printescapedutf8(FILE* out, const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const int n = *p < 0x80 ? 0 : utf8length(p);
        if (n > 0) {
            // U+0080 to U+009F (C2 80 to C2 9F) are control characters.
            if (n == 2 && p[0] == 0xC2 && p[1] <= 0x9F) std::fprintf(out, "\\x%02X", p[1]);
            else std::fwrite(p, 1, static_cast<size_t>(n), out);
            p += n;
            continue;
        }
        // One byte is consumed, so scanning resumes right after a bad lead byte: E9 20 prints C3
        // A9, then a blank.
        const unsigned char c = *p++;
        if (iscontrol(c) || (c >= 0x80 && c <= 0x9F))
            std::fprintf(out, "\\x%02X", c);
        else if (c < 0x80)
            std::fputc(c, out);
        else   // a Latin-1 letter, in UTF-8
            std::fprintf(out, "%c%c", 0xC0 | c >> 6, 0x80 | (c & 0x3F));
    }
}

std::string escaped(const char* text) {
    std::string shown;
    for (const char* p = text; *p != 0; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!iscontrol(c)) {
            shown += *p;
            continue;
        }
        // Four characters and the closing zero.
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02X", c);
        shown += code;
    }
    return shown;
}

void printescaped(FILE* out, const char* text) { std::fputs(escaped(text).c_str(), out); }
