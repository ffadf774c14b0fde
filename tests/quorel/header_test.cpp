// The header as a program meets it: words that are common macros in
// programs do not break it, and a derived reader reaches the C library's
// time as ::time.
#define BUFSIZE 4096   // a program's own, before the include
#include "quorel.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// MidiRead::time, the delta-time operation, hides the C library's time
// inside a derived reader: it is called as ::time there.
class Clocked : public MidiRead {
public:
    Clocked() : MidiRead(nullptr, nullptr, 0) {}
    std::time_t now() const { return ::time(nullptr); }
};

}  // namespace

TEST(Header, ProgramMacrosOfCommonWordsStandBeforeTheInclude) {
    EXPECT_EQ(BUFSIZE, 4096);
    EXPECT_EQ(WINDOWSIZE, 1024);
}

TEST(Header, ADerivedReaderCallsTheLibrarysTimeAsGlobal) {
    const Clocked reader;
    EXPECT_GT(reader.now(), 0);
}
