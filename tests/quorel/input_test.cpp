// The input source and the read window.
#include <gtest/gtest.h>

#include "support/recorder.h"

using smf::Bytes;

namespace {

// Bytes 0, 1, 2, ... wrapping at 256.
Bytes counting(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i);
    return out;
}

const Lines EOFERROR{"error(unexpected end of file)"};

}  // namespace

TEST(Input, ZeroCountsReadNothing) {
    Recorder r(counting(10));
    EXPECT_EQ(r.peek(0), nullptr);
    EXPECT_EQ(r.consume(0), nullptr);
    EXPECT_EQ(r.curpos_, 0);
    EXPECT_EQ(r.bufavail(), 0);
    EXPECT_TRUE(r.calls.empty());
}

TEST(Input, WindowServesAtMost1024Bytes) {
    Bytes bytes = counting(3000);
    Recorder r(bytes);
    ASSERT_NE(r.consume(1000), nullptr);
    EXPECT_EQ(r.bufavail(), 24);
    const uint8_t* p = r.peek(1024);   // refills at the current position
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], bytes[1000]);
    EXPECT_EQ(p[1023], bytes[2023]);
    EXPECT_EQ(r.peek(1025), nullptr);
    EXPECT_EQ(r.consume(1025), nullptr);
    EXPECT_EQ(r.calls, Lines{"warning(midi event larger than internal bufsize ignored)"});
    EXPECT_EQ(r.curpos_, 1000);
    EXPECT_FALSE(r.eof_);
}

TEST(Input, ShortReadReportsOnceAndDoesNotMove) {
    Recorder r(Bytes{0xAA, 0xBB, 0xCC});
    EXPECT_EQ(r.read32(), 0u);
    EXPECT_EQ(r.calls, EOFERROR);
    EXPECT_TRUE(r.eof_);
    EXPECT_EQ(r.curpos_, 0);
    EXPECT_EQ(r.readbyte(), 0xAA);
    EXPECT_EQ(r.read16(), 0xBBCC);
    EXPECT_EQ(r.readbyte(), -1);
}

TEST(Input, BigEndianNumbers) {
    Recorder r(Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01});
    EXPECT_EQ(r.read16(), 0x1234);
    EXPECT_EQ(r.read24(), 0x56789Au);
    EXPECT_EQ(r.read32(), 0xBCDEF001u);
    EXPECT_EQ(r.read24(), 0u);
    EXPECT_EQ(r.read16(), 0u);
}

TEST(Input, VariableLengthQuantities) {
    struct Case {
        Bytes bytes;
        uint32_t value;
        uint8_t taken;
        int16_t next;   // the byte read after it, -1 for none
        size_t errors;
    };
    const Case cases[] = {
        {{0x81, 0x80, 0x80, 0x80, 0x00}, 1u << 21, 4, 0x00, 0},
        {{0x00}, 0, 1, -1, 0},
        {{0x7F, 0x55}, 0x7F, 1, 0x55, 0},
        {{0x81, 0x00}, 128, 2, -1, 0},
        {{0xFF, 0xFF, 0xFF, 0x7F}, (1u << 28) - 1, 4, -1, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, (1u << 28) - 1, 4, 0x7F, 0},
        {{}, 0, 0, -1, 1},
        {{0x81}, 0, 1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        Recorder r(c.bytes);
        EXPECT_EQ(r.readvarlen(), c.value);
        EXPECT_EQ(r.varlenbytes_, c.taken);
        EXPECT_EQ(r.calls.size(), c.errors);
        r.calls.clear();
        EXPECT_EQ(r.readbyte(), c.next);
    }
}

TEST(Input, SmallFilesAreLoadedWhole) {
    for (size_t size : {size_t{32767}, size_t{32768}}) {
        Bytes bytes = counting(size);
        smf::TempFile path(bytes);
        Recorder loaded(path.path(), 1);
        Recorder streamed(path.path(), 0);
        EXPECT_EQ(loaded.image_ != nullptr, size == 32767) << size;
        EXPECT_EQ(streamed.image_, nullptr);
        ASSERT_NE(loaded.getf(), nullptr);
        EXPECT_EQ(loaded.getfilesize(), int32_t(size));
        for (int32_t pos : {0, 1000, int32_t(size) - 5}) {
            loaded.seek(pos);
            streamed.seek(pos);
            EXPECT_EQ(loaded.read32(), streamed.read32());
        }
    }
}

TEST(Input, MemoryImage) {
    Bytes bytes = counting(40);
    Recorder r(Recorder::IMAGE, bytes);
    EXPECT_EQ(r.getf(), nullptr);
    EXPECT_EQ(r.getfilesize(), 40);
    uint8_t out[8];
    EXPECT_EQ(r.readat(36, out, 8), 4);
    EXPECT_EQ(out[3], 39);
    EXPECT_EQ(r.readat(40, out, 8), 0);
    EXPECT_EQ(r.readat(-1, out, 8), 0);
    EXPECT_EQ(r.readat(0, out, 0), 0);
    EXPECT_EQ(r.readat(0, nullptr, 8), 0);
}

TEST(Input, SeekInsideTheWindowReadsNothing) {
    FILE* f = smf::tempfile(counting(2000));
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);   // every read goes to the file
    Recorder r(f);
    r.seek(100);
    ASSERT_EQ(r.readbyte(), 100);   // the window now starts at 100
    ASSERT_NE(r.consume(9), nullptr);
    // Change the file behind the reader: only a refill would see it.
    std::fseek(f, 100, SEEK_SET);
    std::fwrite(smf::fill(20, 0xEE).data(), 1, 20, f);
    r.seek(100);
    EXPECT_EQ(r.bufpos(), 0);
    EXPECT_EQ(r.bufavail(), 1024);
    EXPECT_EQ(r.readbyte(), 100);
    r.seek(105);   // forward inside the window
    EXPECT_EQ(r.bufavail(), 1019);
    EXPECT_EQ(r.readbyte(), 105);
    r.seek(99);    // outside: the window is emptied and refilled
    EXPECT_EQ(r.bufavail(), 0);
    EXPECT_EQ(r.readbyte(), 99);
    EXPECT_EQ(r.readbyte(), 0xEE);
    std::fclose(f);
}

// A window swapped in reads on where it stood; swapped back, the reader's
// window is as it was, and the other keeps where it stood.
TEST(Input, SwappedWindowsKeepWhereEachStood) {
    struct Cursors : Recorder {
        using Recorder::Recorder;
        using MidiRead::Window;
        using MidiRead::swapwindow;
    };
    const Bytes bytes = counting(3000);
    Cursors r(bytes);
    ASSERT_NE(r.consume(10), nullptr);   // the window holds bytes 0 to 1023
    uint8_t other[WINDOWSIZE];
    Cursors::Window w{other, 0, 0, 2000};
    r.swapwindow(w);
    EXPECT_EQ(r.curpos_, 2000);
    EXPECT_EQ(r.bufavail(), 0);
    EXPECT_EQ(r.readbyte(), bytes[2000]);   // the rest of the file, into other
    r.swapwindow(w);
    EXPECT_EQ(r.curpos_, 10);
    EXPECT_EQ(r.bufpos(), 10);
    EXPECT_EQ(r.bufavail(), 1014);
    EXPECT_EQ(r.readbyte(), 10);
    EXPECT_EQ(w.bytes, other);
    EXPECT_EQ(w.at, 2001);
    EXPECT_EQ(w.pos, 1);
    EXPECT_EQ(w.avail, 999);
    EXPECT_TRUE(r.calls.empty());
}

TEST(Input, SeekLimits) {
    Recorder r(counting(50));
    r.seek(10);
    r.seek(-1);
    EXPECT_EQ(r.curpos_, 10);
    r.seek(50);
    EXPECT_EQ(r.readbyte(), -1);
    EXPECT_EQ(r.calls, EOFERROR);
    EXPECT_EQ(r.curpos_, 50);
    r.seek(INT32_MAX);
    EXPECT_EQ(r.read32(), 0u);
}

TEST(Input, CallersStreamIsReadFromStartAndLeftOpen) {
    FILE* f = smf::tempfile(counting(10));
    ASSERT_NE(f, nullptr);
    std::fseek(f, 7, SEEK_SET);
    {
        Recorder r(static_cast<const char*>(nullptr));   // no name: nothing is opened
        EXPECT_EQ(r.getf(), nullptr);
        EXPECT_EQ(r.getfilesize(), 0);
    }
    {
        Recorder r(f, 1);
        EXPECT_EQ(r.getf(), f);
        EXPECT_EQ(r.getfilesize(), 10);
        EXPECT_EQ(r.readbyte(), 0);
    }
    EXPECT_EQ(std::fseek(f, 0, SEEK_END), 0);   // still open
    EXPECT_EQ(std::ftell(f), 10);
    std::fclose(f);
}

// Several readers may share one stream, each reading where it stands.
TEST(Input, ReadersSharingAStreamEachReadTheirBytes) {
    FILE* f = smf::tempfile(counting(5000));
    ASSERT_NE(f, nullptr);
    Recorder first(f), second(f);
    first.seek(100);
    second.seek(3000);
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(first.readbyte(), (100 + i) % 256) << i;
        EXPECT_EQ(second.readbyte(), (3000 + i) % 256) << i;
    }
    std::fclose(f);
}

// With a block of readahead of their own, readers sharing a stream read
// the same bytes, small and large, up to the end, and leave the stream
// where the caller put it.
TEST(Input, ReadersSharingAStreamReadTheirBytesThroughReadahead) {
    const Bytes bytes = counting(50000);
    FILE* f = smf::tempfile(bytes);
    ASSERT_NE(f, nullptr);
    Recorder first(f), second(f);
    ASSERT_EQ(std::fseek(f, 123, SEEK_SET), 0);
    ASSERT_TRUE(first.readahead(4096));
    ASSERT_TRUE(second.readahead(5000));
    first.seek(100);
    second.seek(30000);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(first.readbyte(), (100 + i) % 256) << i;
        ASSERT_EQ(second.readbyte(), (30000 + i) % 256) << i;
    }
    EXPECT_EQ(second.readbyte(), -1);   // the end of the data, as without readahead
    EXPECT_EQ(second.calls, EOFERROR);
    // Larger than the block, and behind what the block holds.
    Bytes large(9000);
    ASSERT_EQ(first.readat(0, large.data(), 1000), 1000);
    EXPECT_TRUE(std::equal(large.begin(), large.begin() + 1000, bytes.begin()));
    EXPECT_EQ(std::ftell(f), 123);
    std::fclose(f);
}

// Readahead is for a caller's stream; an input in memory or without a
// stream keeps its reads.
TEST(Input, ReadaheadOnlyForACallersStream) {
    const Bytes bytes = counting(100);
    Recorder image(Recorder::IMAGE, bytes);
    EXPECT_FALSE(image.readahead(4096));
    Recorder none(static_cast<const char*>(nullptr));
    EXPECT_FALSE(none.readahead(4096));
    FILE* f = smf::tempfile(bytes);
    ASSERT_NE(f, nullptr);
    Recorder r(f);
    EXPECT_FALSE(r.readahead(0));
    std::fclose(f);
}

// The caller may use its stream between the reader's reads: each read
// finds its bytes wherever the caller left the stream.
TEST(Input, CallersStreamMovedBetweenReadsStillReadsItsBytes) {
    FILE* f = smf::tempfile(counting(3000));
    ASSERT_NE(f, nullptr);
    Recorder r(f);
    uint8_t out[4] = {};
    ASSERT_EQ(r.readat(8, out, 4), 4);
    EXPECT_EQ(out[0], 8);
    ASSERT_EQ(std::fseek(f, 1500, SEEK_SET), 0);
    ASSERT_EQ(r.readat(12, out, 4), 4);   // where the last read ended
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[3], 15);
    std::fgetc(f);
    r.seek(2500);   // through the window, after the caller read a byte
    EXPECT_EQ(r.readbyte(), 2500 % 256);
    std::rewind(f);
    r.seek(20);
    EXPECT_EQ(r.readbyte(), 20);
    EXPECT_EQ(r.calls, Lines{});
    std::fclose(f);
}

TEST(Input, MissingFileDeliversNothing) {
    Recorder r("/nonexistent/quorel/none.mid");
    EXPECT_EQ(r.getf(), nullptr);
    EXPECT_EQ(r.getfilesize(), 0);
    EXPECT_EQ(r.readbyte(), -1);
    EXPECT_EQ(r.calls, EOFERROR);
}

// A reader whose peek hands out bytes of its own (here the bytes read, with
// every 60 raised to 62) is read through them alone: consume and the parser
// take every byte through its peek.
class Transposing : public Recorder {
public:
    using Recorder::Recorder;
    const uint8_t* peek(int16_t n) override {
        const uint8_t* p = MidiRead::peek(n);
        if (!p) return nullptr;
        own_.assign(p, p + n);
        for (uint8_t& b : own_)
            if (b == 60) b = 62;
        return own_.data();
    }

private:
    std::vector<uint8_t> own_;
};

TEST(Input, ConsumeTakesItsBytesThroughAReadersPeek) {
    Bytes events;
    for (int i = 0; i < 600; ++i) events.insert(events.end(), {0x10, 0x90, 60, 0x40});
    Transposing r(smf::file({events}));   // longer than the window
    EXPECT_EQ(r.run(), 1);
    const Lines notes =
        r.without({"header", "trackstart", "trackend", "percent", "finished", "time("});
    EXPECT_EQ(notes, Lines(600, "noteon(0,62,64)"));
}

TEST(InputDeathTest, NegativePeekIsAProgrammingError) {
    Recorder r(counting(10));
    EXPECT_EXIT(r.peek(-1), ::testing::ExitedWithCode(3), "Assertion failed: n >= 0");
}
