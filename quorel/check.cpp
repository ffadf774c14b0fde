/*
 * Prints diagnostics, joining prefix, message and newline into one write where they fit, and ends
 * the process on a failed assertion.
 */
#include "quorel.h"
#include "smfbytes.h"

#include <cstdlib>
#include <cstring>

void smfbytes::printmessage(FILE* stream, const char* prefix, const char* message) {
    char line[256];
    const size_t head = std::strlen(prefix);
    const size_t body = message ? std::strlen(message) : 0;
    // The 1 counts the newline: after a 6-byte prefix, 249 bytes still fit.
    if (!message || head + body + 1 > sizeof line) {
        std::fprintf(stream, "%s%s\n", prefix, message);
        return;
    }
    std::memcpy(line, prefix, head);
    std::memcpy(line + head, message, body);
    line[head + body] = '\n';
    // No terminating zero is stored, so the length goes along.
    putline(stream, line, head + body + 1);
}

void quorelassertfailed(const char* expr, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
    std::fflush(stderr);
    // Static destructors and atexit handlers still run here.
    std::exit(3);
}
