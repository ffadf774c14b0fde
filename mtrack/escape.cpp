// Texts from a file shown safely: a name may hold any byte.
#include "mtrack.h"

namespace {

bool iscontrol(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

void printescaped(FILE* out, const char* text) {
    // Runs without control characters go out whole.
    const char* run = text;
    for (const char* p = text;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != 0 && !iscontrol(c)) continue;
        std::fwrite(run, 1, static_cast<size_t>(p - run), out);
        if (c == 0) return;
        std::fprintf(out, "\\x%02X", c);
        run = p + 1;
    }
}
