// The library's message lines keep the stream's buffering: a line is where
// fwrite would have put it, whether the stream takes a lock or its caller
// said it takes none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <unistd.h>

#include "smfbytes.h"
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#endif

namespace {

// What the stream's file holds, written so far.
std::string written(FILE* stream) {
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0) return "(no file)";
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    if (pread(fileno(stream), bytes.data(), bytes.size(), 0) != status.st_size) return "(short)";
    return bytes;
}

TEST(MessageLines, KeepTheStreamsBufferingAndOrientation) {
    const std::string found = "warning: Unrealistic large pause found\n";
    const std::string message = "warning: a message\n";
    const struct {
        const char* name;
        int mode;            // setvbuf's
        bool callerlocks;    // the caller takes the stream's lock itself
        bool wide;           // the stream writes wide characters
        bool writtenbeforeflush;
    } cases[] = {
        {"fully buffered", _IOFBF, false, false, false},
        {"fully buffered, no lock", _IOFBF, true, false, false},
        {"by line", _IOLBF, false, false, true},
        {"by line, no lock", _IOLBF, true, false, true},
        {"unbuffered", _IONBF, false, false, true},
        {"unbuffered, no lock", _IONBF, true, false, true},
        {"wide, no lock", _IOFBF, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        static char buffer[4096];
        ASSERT_EQ(std::setvbuf(stream, buffer, c.mode, sizeof buffer), 0);
#if __has_include(<stdio_ext.h>)
        if (c.callerlocks) __fsetlocking(stream, FSETLOCKING_BYCALLER);
#endif
        // A stream is given its orientation and its buffer by what it writes first.
        std::string before = "first\n";
        if (c.wide) {
            std::fputws(L"first\n", stream);
        } else {
            std::fputs(before.c_str(), stream);
        }
        std::fflush(stream);
        smfbytes::printline(stream, "warning: Unrealistic large pause found\n");
        smfbytes::printmessage(stream, "warning: ", "a message");
        // A wide stream takes no bytes: fwrite writes nothing to it.
        const std::string lines = c.wide ? "" : found + message;
        EXPECT_EQ(written(stream), c.writtenbeforeflush ? before + lines : before);
        std::fflush(stream);
        EXPECT_EQ(written(stream), before + lines);
        std::fclose(stream);
    }
}

// Lines that fill a fully buffered stream past its buffer arrive whole and
// in order.
TEST(MessageLines, PastTheBufferInOrder) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    static char buffer[100];
    ASSERT_EQ(std::setvbuf(stream, buffer, _IOFBF, sizeof buffer), 0);
#if __has_include(<stdio_ext.h>)
    __fsetlocking(stream, FSETLOCKING_BYCALLER);
#endif
    std::string expected;
    for (int k = 0; k < 50; ++k) {
        smfbytes::printline(stream, "midi write warning: generating unrealistic large pause\n");
        expected += "midi write warning: generating unrealistic large pause\n";
        if (k % 7 == 0) {
            smfbytes::printmessage(stream, "error: ", "a line of its own");
            expected += "error: a line of its own\n";
        }
    }
    std::fflush(stream);
    EXPECT_EQ(written(stream), expected);
    std::fclose(stream);
}

}  // namespace
