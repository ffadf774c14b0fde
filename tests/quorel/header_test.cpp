// The header as a program meets it: words that are common macros in
// programs do not break it, and a derived reader reaches the C library's
// time as ::time.
#define BUFSIZE 4096   // a program's own, before the include
#include <quorel/quorel.h>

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

// What a caller outside a reader can do with it: seek to a chunk and read
// it, but not move the reader through its window primitives, which belong
// to a derived reader's own parsing.
template <class R>
concept windowopen = requires(R& r) {
    r.consume(int16_t{1});
} || requires(R& r) { r.peek(int16_t{1}); } || requires(R& r) { r.readbyte(); } ||
                     requires(R& r) { r.readvarlen(); } || requires(R& r) { r.read32(); } ||
                     requires(R& r) { r.sysexlength(1u); };
template <class R>
concept seekable = requires(R& r) {
    r.seek(int32_t{0});
    r.readtrack(int16_t{1});
};

TEST(Header, WindowPrimitivesAreForDerivedReadersOnly) {
    EXPECT_FALSE(windowopen<MidiRead>);
    EXPECT_FALSE(windowopen<MidiCopy>);
    EXPECT_FALSE(windowopen<MidiMultiRead>);
    EXPECT_TRUE(seekable<MidiRead>);
}

TEST(Header, ProgramMacrosOfCommonWordsStandBeforeTheInclude) {
    EXPECT_EQ(BUFSIZE, 4096);
    EXPECT_EQ(WINDOWSIZE, 1024);
}

TEST(Header, ADerivedReaderCallsTheLibrarysTimeAsGlobal) {
    const Clocked reader;
    EXPECT_GT(reader.now(), 0);
}
