// An independent reader (midicsv, when installed) accepts what the writer
// produces and sees the same events.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "quorel/writer_support.h"

namespace {

// Writes a two-track file through the test writer, converts it with midicsv and compares the whole
// text listing, so an encoding slip that the library's own reader would share still shows. The
// writer closes the file before the converter opens it, and the test is skipped where the program
// cannot be executed.
const char* const MIDICSV = "/usr/bin/midicsv";

TEST(WriterOracle, MidicsvReadsEveryKindOfEvent) {
    if (::access(MIDICSV, X_OK) != 0) GTEST_SKIP() << "midicsv is not installed";
    TempFile midi;
    TempFile csv;
    {
        TestWriter w(midi.path());
        w.header(1, 0, 96);
        w.trackstart();
        w.text(3, -1, reinterpret_cast<const uint8_t*>("Tempo"));
        w.tempo(500000);
        w.timesig(6, 8, 24, 8);
        // The denominator is stored as a power of two, so the 8 here comes back as 3 in the
        // listing.
        w.keysig(-2, 1);
        w.trackstart();
        w.gmreset();
        w.program(1, 5);
        w.volume(1, 100);
        w.time(96);
        w.noteon(1, 60, 100);
        w.time(48);
        w.noteon(1, 64, 90);
        w.time(48);
        // A release of velocity 0 is listed as a note-on of velocity 0.
        w.noteoff(1, 60, 0);
        w.noteoff(1, 64, 0);
        w.pitchbend(1, 8192);
        // No event follows, so this delay lands on the end of track: 96 + 48 + 48 + 480 = 672.
        w.time(480);
        ASSERT_TRUE(w.close());
    }
    const std::string command =
        std::string(MIDICSV) + " " + midi.path() + " " + csv.path() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string expected =
        "0, 0, Header, 1, 2, 96\n"
        "1, 0, Start_track\n"
        "1, 0, Title_t, \"Tempo\"\n"
        "1, 0, Tempo, 500000\n"
        "1, 0, Time_signature, 6, 3, 24, 8\n"
        "1, 0, Key_signature, -2, \"minor\"\n"
        "1, 0, End_track\n"
        "2, 0, Start_track\n"
        "2, 0, System_exclusive, 5, 126, 127, 9, 1, 247\n"
        "2, 0, Program_c, 1, 5\n"
        "2, 0, Control_c, 1, 7, 100\n"
        "2, 96, Note_on_c, 1, 60, 100\n"
        "2, 144, Note_on_c, 1, 64, 90\n"
        "2, 192, Note_on_c, 1, 60, 0\n"
        "2, 192, Note_on_c, 1, 64, 0\n"
        "2, 192, Pitch_bend_c, 1, 8192\n"
        "2, 672, End_track\n"
        "0, 0, End_of_file\n";
    EXPECT_EQ(smf::readtext(csv.path()), expected);
}

}  // namespace
