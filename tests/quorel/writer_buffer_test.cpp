// The writer's buffer: number encodings, the 1024-byte window, patching
// inside and outside it, and what happens when the output fails.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "quorel/writer_support.h"

namespace {

// Writes numbers, blocks and events through a TestWriter and compares the file's bytes, the
// recorded error texts and the result of close with what is expected. Some tests use writewith,
// which runs the steps on a writer and hands back its output; the others hold the writer
// themselves, to look at its state between calls or to choose the stream. A failed write is
// remembered, so it still shows in close after later calls. The bytes are read back only once the
// writer is closed or destroyed, as some may wait in its window until then.
struct VarlenCase {
    uint32_t value;
    Bytes bytes;
};

// Values on both sides of the points where the encoding grows by a byte. Seven bits go into each
// byte, high group first, with the top bit set on all but the last: 0x2000 is 64 * 128 + 0, hence
// C0 00.
TEST(WriterBuffer, VarlenEncodings) {
    const VarlenCase cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const VarlenCase& c : cases) {
        const Output out = writewith([&](TestWriter& w) { w.writevarlen(c.value); });
        EXPECT_EQ(out.bytes, c.bytes) << "value " << c.value;
        EXPECT_TRUE(out.closedok);
    }
}

// The numbers follow each other without padding: 500000 is 0x07A120 and takes three bytes, and
// 0x4D546864 comes out as the letters MThd.
TEST(WriterBuffer, BigEndianNumbers) {
    const Output out = writewith([](TestWriter& w) {
        w.write16(0x1234);
        w.write24(500000);
        w.write24(0xFF123456);  // bits 24-31 are dropped
        w.write32(0x4D546864);
    });
    EXPECT_EQ(out.bytes, (Bytes{0x12, 0x34, 0x07, 0xA1, 0x20, 0x12, 0x34, 0x56, 'M', 'T', 'h', 'd'}));
}

// 0x10000000 is one more than four groups of seven bits can hold. Nothing of it may be written, so
// 0x42 becomes the file's first byte, while the error stays and makes close fail.
TEST(WriterBuffer, VarlenBeyondTwentyEightBitsIsRefusedAndRemembered) {
    for (uint32_t value : {0x10000000u, 0xFFFFFFFFu}) {
        const Output out = writewith([&](TestWriter& w) {
            w.writevarlen(value);
            w.writebyte(0x42);
        });
        EXPECT_EQ(out.bytes, Bytes{0x42});
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_NE(out.errors[0].find("variable-length"), std::string::npos);
        EXPECT_FALSE(out.closedok);
    }
}

// A full window, the byte after it, and a patch back into the window that
// has left the buffer: every byte lands where it was written.
TEST(WriterBuffer, FullWindowThenTheNextByte) {
    const Bytes block(1024, 0xAB);
    // The block fills positions 0 to 1023, so the two single bytes land at 1024 and 1025. The seek
    // then returns to the last byte of the first window, and the file must stay 1026 bytes long.
    const Output out = writewith([&](TestWriter& w) {
        w.writedata(1024, block.data());
        w.writebyte(0x01);
        w.writebyte(0x02);
        w.seek(1023);
        w.writebyte(0xCD);
    });
    Bytes expected = block;
    expected.back() = 0xCD;
    expected.push_back(0x01);
    expected.push_back(0x02);
    EXPECT_EQ(out.bytes, expected);
    EXPECT_TRUE(out.closedok);
}

// One byte more than the window, a count of zero, a negative count and a null pointer are dropped
// without an error. The second run shows that they do not move the write position either.
TEST(WriterBuffer, RefusedWritesMoveNothing) {
    const Bytes big(1025, 0x11);
    const Output out = writewith([&](TestWriter& w) {
        w.writedata(1025, big.data());
        w.writedata(0, big.data());
        w.writedata(-1, big.data());
        w.writedata(4, nullptr);
    });
    EXPECT_TRUE(out.bytes.empty());
    EXPECT_TRUE(out.errors.empty());
    // The next byte is the file's first.
    EXPECT_EQ(writewith([&](TestWriter& w) {
                  w.writedata(1025, big.data());
                  w.writedata(4, nullptr);
                  w.writebyte(0x42);
              }).bytes,
              Bytes{0x42});
}

TEST(WriterBuffer, UnusedWriterLeavesAnEmptyFile) {
    TempFile file;
    {
        // The file is given text first, so that an empty result proves that opening the writer
        // truncates it.
        std::FILE* f = std::fopen(file.path(), "wb");
        std::fputs("old contents", f);
        std::fclose(f);
    }
    { MidiWrite w(file.path()); }
    EXPECT_TRUE(readfile(file.path()).empty());
}

TEST(WriterBuffer, PatchInsideTheWindow) {
    TempFile file;
    TestWriter w(file.path());
    const Bytes ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    w.writedata(10, ten.data());
    w.seek(4);
    w.write16(0xAABB);
    w.writebyte(0xCC);   // goes on behind the patch
    w.seek(10);  // just behind the last valid byte: still in the window
    w.writebyte(0x0A);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(readfile(file.path()), (Bytes{0, 1, 2, 3, 0xAA, 0xBB, 0xCC, 7, 8, 9, 0x0A}));
}

// After 2000 bytes position 4 has long left the 1024-byte window, so both seeks must bring out
// what is pending and then write at the right place in the file.
TEST(WriterBuffer, PatchOutsideTheWindow) {
    TempFile file;
    Bytes expected(2000);
    {
        TestWriter w(file.path());
        for (int i = 0; i < 2000; ++i) {
            expected[i] = static_cast<uint8_t>(i * 7);
            w.writebyte(expected[i]);
        }
        w.seek(4);
        w.write32(0xDEADBEEF);
        w.seek(1990);   // back towards the end, through another window
        w.writebyte(0x99);
    }
    expected[4] = 0xDE;
    expected[5] = 0xAD;
    expected[6] = 0xBE;
    expected[7] = 0xEF;
    expected[1990] = 0x99;
    EXPECT_EQ(readfile(file.path()), expected);
}

// The device /dev/full can be opened but refuses each write with ENOSPC, so the writer starts
// without a failure. Several flushes may fail here, so the number of errors is left open and only
// their text is checked.
TEST(WriterBuffer, FullDeviceIsReportedAndRemembered) {
    TestWriter w("/dev/full");
    ASSERT_NE(w.getf(), nullptr);
    EXPECT_FALSE(w.failed());
    const Bytes block(1000, 0x55);
    // More than the stream's own buffer, so that some flush must fail too.
    for (int i = 0; i < 20; ++i) w.writedata(1000, block.data());
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.failed());
    ASSERT_FALSE(w.errors.empty());
    for (const std::string& e : w.errors) EXPECT_EQ(e, "write error (maybe disk full)");
    EXPECT_EQ(w.systemerror(), ENOSPC);   // the system's reason, kept
}

// A stream opened for reading takes no block: that is said once, not at
// every flush.
TEST(WriterBuffer, StreamNotOpenForWritingIsReportedOnce) {
    TempFile file(Bytes{1, 2, 3});
    FILE* readonly = std::fopen(file.path(), "rb");
    ASSERT_NE(readonly, nullptr);
    TestWriter w(readonly);
    w.header(1, 0, 96);
    w.trackstart();
    // With running status these notes take about 12,000 bytes, enough to flush the window many
    // times and so to show a repeated report.
    for (int i = 0; i < 4000; ++i) w.noteon(0, 60, 100);
    w.trackend();
    EXPECT_TRUE(w.failed());
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.errors, std::vector<std::string>{"stream not open for writing"});
    EXPECT_EQ(readfile(file.path()), (Bytes{1, 2, 3}));
}

TEST(WriterBuffer, FailureOnlyAtCloseIsNoticed) {
    // A few bytes stay in the stream's buffer until it is closed.
    TestWriter w("/dev/full");
    w.writebyte(1);
    // One byte fills no buffer, so close is the first call that can meet the refusal and must pass
    // it on in its result.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.errors, std::vector<std::string>{"write error (maybe disk full)"});
    EXPECT_EQ(w.systemerror(), ENOSPC);
}

TEST(WriterBuffer, UncreatableFileChangesNothingAndIsReportedOnce) {
    const std::string name = ::testing::TempDir() + "no_such_folder/out.mid";
    TestWriter w(name.c_str());
    EXPECT_EQ(w.getf(), nullptr);
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.systemerror(), 0);   // no stream operation failed
    // A caller may go on with a whole song after the failed opening: the events and the seek are
    // ignored and add no second error.
    w.header(1, 0, 96);
    w.trackstart();
    w.noteon(0, 60, 100);
    w.seek(0);
    w.trackend();
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.errors, std::vector<std::string>{"cannot create file " + name});
    EXPECT_FALSE(std::filesystem::exists(name));
}

// The writer takes over a stream it is given: close also closes the stream and clears getf, and
// the destructor then runs on a writer without one.
TEST(WriterBuffer, AdoptedStreamIsWrittenAndClosed) {
    TempFile file;
    {
        TestWriter w(std::fopen(file.path(), "wb"));
        w.write32(0x01020304);
        EXPECT_TRUE(w.close());
        EXPECT_EQ(w.getf(), nullptr);
    }
    EXPECT_EQ(readfile(file.path()), (Bytes{1, 2, 3, 4}));

    // The cast picks the stream constructor, since a bare nullptr would fit a file name as well.
    TestWriter none(static_cast<FILE*>(nullptr));
    none.writebyte(1);
    none.writebyte(2);
    EXPECT_FALSE(none.close());
    EXPECT_EQ(none.errors, std::vector<std::string>{"no output stream"});
}

// The first close succeeds and the file keeps its one byte. What comes later is lost but reported
// once, which turns the second close into a failure.
TEST(WriterBuffer, WritesAfterCloseChangeNothing) {
    TempFile file;
    TestWriter w(file.path());
    w.writebyte(7);
    EXPECT_TRUE(w.close());
    w.writebyte(8);
    w.seek(0);
    w.writebyte(9);
    EXPECT_TRUE(w.close() == false);  // the lost writes count as a failure
    EXPECT_EQ(w.errors.size(), 1u);
    EXPECT_EQ(readfile(file.path()), Bytes{7});
}

// Uses MidiWrite itself, as TestWriter collects the reports instead of printing them. The pattern
// is anchored at both ends, so nothing else may be printed, and exit code 0 shows that a write
// error does not end the program.
TEST(WriterBufferDeath, DefaultReportsGoToStandardError) {
    EXPECT_EXIT(
        {
            MidiWrite w("/dev/full");
            w.warning("careful");
            w.clock();
            w.close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^midi write warning: careful\nmidi write error: write error \\(maybe disk full\\)\n$");
}

// After one byte the positions 0 and 1 are allowed, the latter for appending; 2 would leave a gap
// and ends the program with status 3.
TEST(WriterBufferDeath, SeekBeyondTheOutputIsACallerMistake) {
    TempFile file;
    EXPECT_EXIT(
        {
            TestWriter w(file.path());
            w.writebyte(1);
            w.seek(2);
        },
        ::testing::ExitedWithCode(3), "Assertion failed: pos >= 0 && pos <= filesize_");
}

}  // namespace
