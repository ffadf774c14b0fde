// The command line and the listing, through the built executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "run.h"

namespace {

using namespace smf;

const std::string USAGE =
    "usage: karvel [-track] [-order # ...] [-channel][-moveempty] srcfile.mid dstfile.mid\n"
    "sorts tracks of a midi file or generates a duplicate.\n"
    "-track\t\tshow tracks\n"
    "-order # ...\tdefine order of tracks (e.g. 1 3 2)\n"
    "-channel\tsort by channel numbers\n"
    "-moveempty\tmove empty or comment tracks to end of midi\n"
    "-json\t\tshow tracks as JSON lines\n"
    "-graph\t\tshow tracks with a timeline of their notes\n"
    "-blocks\t\tdraw the timeline with UTF-8 blocks\n"
    "\t\t(-track, -json and -graph take one or more srcfiles)\n"
    "-split\t\tone track per channel of every multichannel track\n"
    "-flatten\tmerge all tracks into one track (format 0)\n"
    "-remove # ...\tleave out these tracks (e.g. 3 4)\n"
    "-keep # ...\tkeep only track 1 and these tracks (e.g. 2 5)\n"
    "-into DIR\tcopy each srcfile into the folder DIR under its own name\n"
    "-workers N\tmake N copies at once with -into (default: one per core)\n"
    "\t\t(-into takes one or more srcfiles and no dstfile)\n"
    "-h, --help\tshow this text\n"
    "--version\tshow the versions of karvel and quorel\n"
    "-\t\tstandard input as srcfile, standard output as dstfile\n";

// The four tracks whose compact listing is known line by line.
Bytes fourtracks() {
    const Bytes tempo{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    return header(1, 4, 96) + track(tempo + EOT) +
           track(name("Piano") + program(0, 0) + note(0, 60) + EOT) +
           track(name("Drums") + note(9, 36) + EOT) +
           track(program(1, 33) + note(1, 40) + note(2, 50) + EOT);
}

const std::string FOURTRACKLISTING =
    "Track 1 [NOCHANNEL]: tempo track \n"
    "Track 2 [1]: \"Piano\" (Piano)\n"
    "Track 3 [10]: \"Drums\" (Drums)\n"
    "Track 4: MULTICHANNEL\n"
    " [2]: (DeepBass)\n"
    " [3]: (default:Piano)\n";

TEST(CommandLine, ErrorsOfTheCommandLine) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::initializer_list<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{}, USAGE},
        {{"-channel", "-moveempty"}, USAGE},
        {{"-x", "in.mid", "out.mid"}, "invalid option -x\n" + USAGE},
        {{"--track", "in.mid"}, "invalid option --track\n" + USAGE},
        {{"--versions", "in.mid"}, "invalid option --versions\n" + USAGE},
        {{"in.mid", "-channel", "out.mid"},
         "too many file names: in.mid -channel out.mid\n" + USAGE},
        {{"-", "in.mid", "out.mid"}, "too many file names: - in.mid out.mid\n" + USAGE},
        {{"-order", "3", "2"}, USAGE},
        {{"-order", "0", "in.mid", "out.mid"}, "invalid order number 0 (should be 1..150)\n"},
        {{"-order", "2", "00x", "in.mid", "out.mid"},
         "invalid order number 00x (should be 1..150)\n"},
        {{"-order", "32768", "in.mid", "out.mid"},
         "parameters of option -order must be numbers between 1 and 150\n"},
        {{"-order", "99999999999999999999", "in.mid", "out.mid"},
         "parameters of option -order must be numbers between 1 and 150\n"},
        {{"-remove", "0", "in.mid", "out.mid"}, "invalid remove number 0 (should be 1..150)\n"},
        {{"-keep", "2", "-5", "in.mid", "out.mid"}, "invalid option -5\n" + USAGE},
        {{"-keep", "40000", "in.mid", "out.mid"},
         "parameters of option -keep must be numbers between 1 and 150\n"},
        {{"-split", "-remove"}, "option -remove needs tracknumbers as parameters\n" + USAGE},
        {{"missing.mid", "out.mid"}, "could not open missing.mid\n"},
        {{"-track", "missing.mid"}, "could not open missing.mid\n"},
        {{"folder", "out.mid"}, "could not open folder\n"},
        {{"-track", "folder"}, "could not open folder\n"},
        {{"in.mid"}, USAGE},
        {{"in.mid", "in.mid"}, "cannot sort midi to same file\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const Result r = runkarvel(dir, c.args);
        EXPECT_EQ(r.code, 1) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid")) << shown;
        EXPECT_FALSE(std::filesystem::exists(dir / "-channel")) << shown;
    }
}

TEST(CommandLine, ACopyOfManyFilesIsRefusedAndChangesNothing) {
    ScratchDir dir;
    const Bytes other = header(1, 1, 96) + track(name("Other") + EOT);
    writefile(dir / "a.mid", fourtracks());
    writefile(dir / "b.mid", other);
    writefile(dir / "c.mid", other);
    const Result r = runscript(dir, "\"$KARVEL\" -channel *.mid");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "too many file names: a.mid b.mid c.mid\n" + USAGE);
    EXPECT_EQ(readfile(dir / "b.mid"), other);
    EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
}

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
    for (const char* option : {"-h", "-help", "--help"}) {
        ScratchDir dir;
        const Result r = runkarvel(dir, {option});
        EXPECT_EQ(r.code, 0) << option;
        EXPECT_EQ(r.out, USAGE) << option;
        EXPECT_EQ(r.err, "") << option;
    }
    ScratchDir dir;
    const Result r = runkarvel(dir, {"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("karvel 1.0.0, quorel 1.0.0", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(r.err, "");
}

// A source that cannot be positioned is read once, into a spool.
TEST(CommandLine, StandardStreamsAndPipesAsSourceAndDestination) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string trackfifo = "cat in.mid > fifo & \"$KARVEL\" -track fifo";
    for (const std::string& script :
         {std::string("cat in.mid | \"$KARVEL\" -track -"),
          std::string("\"$KARVEL\" -track - < in.mid"),
          std::string("cat in.mid | \"$KARVEL\" -track /dev/stdin"), trackfifo}) {
        const Result r = runscript(dir, script);
        EXPECT_EQ(r.code, 0) << script;
        EXPECT_EQ(r.out, FOURTRACKLISTING) << script;
        EXPECT_EQ(r.err, "") << script;
    }

    ASSERT_EQ(runkarvel(dir, {"-order", "4", "3", "in.mid", "ref.mid"}).code, 0);
    const Bytes sorted = readfile(dir / "ref.mid");
    ASSERT_NE(sorted, fourtracks());
    const Result both = runscript(dir, "\"$KARVEL\" -order 4 3 - - < in.mid > out.mid");
    EXPECT_EQ(both.code, 0);
    EXPECT_EQ(both.err, writtennotice("standard output"));
    EXPECT_EQ(readfile(dir / "out.mid"), sorted);
    const Result piped =
        runscript(dir, "cat in.mid | \"$KARVEL\" -order 4 3 /dev/stdin - | cat > out.mid");
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(readfile(dir / "out.mid"), sorted);
    const Result messages = runscript(dir, "cat in.mid | \"$KARVEL\" - out.mid");
    EXPECT_EQ(messages.err, sortednotice("standard input") + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), fourtracks());
}

TEST(CommandLine, OptionsAreKnownByTheirFirstTwoCharacters) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    for (const char* option : {"-track", "-tempo", "-t"}) {
        const Result r = runkarvel(dir, {option, "in.mid"});
        EXPECT_EQ(r.code, 0) << option;
        EXPECT_EQ(r.out, FOURTRACKLISTING) << option;
        EXPECT_EQ(r.err, "") << option;
    }
    // -colour acts like -channel, -mop like -moveempty.
    const Bytes first = track(EOT), five = track(note(5, 60) + EOT),
                two = track(note(2, 60) + EOT), empty = track(name("Text") + EOT);
    writefile(dir / "sort.mid", header(1, 4, 96) + first + empty + five + two);
    const Result r = runkarvel(dir, {"-colour", "-mop", "sort.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), header(1, 4, 96) + first + two + five + empty);
}

TEST(CommandLine, OrderNeedsNumbersButGoesOnWithout) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    const Result r = runkarvel(dir, {"-order", "in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err,
              "option -order needs tracknumbers as parameters\n" + SORTED + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), fourtracks());

    const Result last = runkarvel(dir, {"-order"});
    EXPECT_EQ(last.code, 1);
    EXPECT_EQ(last.err, "option -order needs tracknumbers as parameters\n" + USAGE);
}

TEST(CommandLine, OrderMayBeRepeatedAndStopsAt150Numbers) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    const Result repeated = runkarvel(dir, {"-order", "3", "-order", "2", "in.mid", "a.mid"});
    const Result once = runkarvel(dir, {"-order", "3x", "2", "in.mid", "b.mid"});
    EXPECT_EQ(repeated.code, 0);
    EXPECT_EQ(once.code, 0);
    EXPECT_EQ(readfile(dir / "a.mid"), readfile(dir / "b.mid"));
    EXPECT_NE(readfile(dir / "a.mid"), fourtracks());

    // The 151st number is the source name: a file named 7.
    writefile(dir / "7", fourtracks());
    std::string command = "cd " + shellquote(dir.path().string()) + " && " KARVEL_EXE " -order";
    for (int i = 0; i < 150; ++i) command += " 9";
    command += " 7 out.mid >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    EXPECT_EQ(readfile(dir / "out.mid"), fourtracks());
}

TEST(CommandLine, AnOptionAfterTheSourceNameIsTheDestination) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    const Result r = runkarvel(dir, {"in.mid", "-channel"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readfile(dir / "-channel"), fourtracks());
}

TEST(CommandLine, ASourceAloneIsScannedBeforeTheUsage) {
    ScratchDir dir;
    writefile(dir / "bad.mid", Bytes{'n', 'o', 'p', 'e'});
    const Result r = runkarvel(dir, {"bad.mid"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "error: missing midi header MThd\n");
    EXPECT_EQ(r.err, USAGE);
}

TEST(Listing, CompactForm) {
    ScratchDir dir;
    struct Case {
        const char* what;
        Bytes file;
        std::string out;
        int code = 0;   // 1 when the scan reported an error
    };
    const Case cases[] = {
        {"format 0 first track", header(0, 1, 96) + track(EOT),
         "Track 1 [NOCHANNEL]: \"\" \n"},
        {"format 2 first track", header(2, 1, 96) + track(EOT),
         "Track 1 [NOCHANNEL]: \"\" \n"},
        {"named tempo track", header(1, 1, 96) + track(name("Tempo") + EOT),
         "Track 1 [NOCHANNEL]: \"Tempo\" \n"},
        {"channel 11 without program", header(1, 2, 96) + track(EOT) +
                                           track(note(10, 60) + EOT),
         "Track 1 [NOCHANNEL]: tempo track \nTrack 2 [11]: \"\" (default:Piano or Drums?)\n"},
        {"drum kit program on channel 10", header(1, 2, 96) + track(EOT) +
                                               track(program(9, 16) + note(9, 36) + EOT),
         "Track 1 [NOCHANNEL]: tempo track \nTrack 2 [10]: \"\" (Drums)\n"},
        {"control characters in a name", header(1, 1, 96) + track(name("a\nTrack 2\x1B") + EOT),
         "Track 1 [NOCHANNEL]: \"a\\x0ATrack 2\\x1B\" \n"},
        {"no tracks", header(1, 0, 96), ""},
        {"not a midi file", Bytes{'R', 'I', 'F', 'F'}, "error: missing midi header MThd\n", 1},
        {"empty file", Bytes{}, "error: missing midi header MThd\n", 1},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "error: missing midi header MThd\n", 1},
        {"damaged third track",
         header(1, 4, 96) + track(EOT) + track(note(0, 60) + EOT) +
             track(Bytes{0x00, 0x3C, 0x40} + EOT) + track(note(1, 60) + EOT),
         "error: illegal midi command 3C\n"
         "Track 1 [NOCHANNEL]: tempo track \nTrack 2 [1]: \"\" (default:Piano)\n"
         "Track 3 [NOCHANNEL]: \"\" \n",
         1},
        {"cut after the first track",
         header(1, 2, 96) + track(EOT) + Bytes{'M', 'T', 'r', 'k', 0, 0},
         "error: unexpected end of file\nTrack 1 [NOCHANNEL]: tempo track \n"
         "Track 2 [NOCHANNEL]: \"\" \n",
         1},
        {"65535 tracks declared, none there", header(1, 65535, 96),
         "error: the header declares 65535 tracks; at most 32767 can be read\n", 1},
    };
    for (const Case& c : cases) {
        writefile(dir / "in.mid", c.file);
        const Result r = runkarvel(dir, {"-track", "in.mid"});
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

}  // namespace
