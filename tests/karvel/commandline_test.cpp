// The command line and the listing, through the built executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "run.h"

namespace {

using namespace smf;

// Runs the built program on small MIDI files and compares its exit code, both output streams and
// the files it leaves with exact expected values. Inputs are put together in memory from header,
// track and event pieces, written to a scratch folder and passed by name, pipe or redirection;
// expected copies are built from the same pieces or taken from a reference run, and compared byte
// for byte. Tests share constants and builder functions but no folder, so they don't depend on
// each other's order. Within a test several runs often share one folder, so out.mid is removed
// wherever a later check asks whether it exists. The usage text is compared whole, so a change to
// the program's help has to be made here too.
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
    "-assign A=B ...\tput the messages of channel A on channel B (e.g. 4=10)\n"
    "-drop C ...\tleave out the messages of channel C (e.g. 10)\n"
    "-preview\tshow the tracks of the copy instead of writing it\n"
    "-into DIR\tcopy each srcfile into the folder DIR under its own name\n"
    "-workers N\tmake N copies at once with -into (default: one per core)\n"
    "\t\t(-into takes one or more srcfiles and no dstfile)\n"
    "-h, --help\tshow this text\n"
    "--version\tshow the versions of karvel and quorel\n"
    "-\t\tstandard input as srcfile, standard output as dstfile\n"
    "--\t\tend of options: every argument after it is a file name\n";

// The four tracks whose compact listing is known line by line.
Bytes fourtracks() {
    // Delta time 0, then a tempo meta event. Track 1 holds no channel message at all, which is
    // what the listing shows as NOCHANNEL.
    const Bytes tempo{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    return header(1, 4, 96) + track(tempo + EOT) +
           track(name("Piano") + program(0, 0) + note(0, 60) + EOT) +
           track(name("Drums") + note(9, 36) + EOT) +
           track(program(1, 33) + note(1, 40) + note(2, 50) + EOT);
}

// The builders count channels from 0 and the listing from 1, so note(9, 36) appears as [10]. Track
// 4 uses two channels and gets one indented line for each: channel 2 has a program change and
// shows its instrument, while channel 3 has only a note and shows the default. The blank at the
// end of the tempo line is part of the expected output.
const std::string FOURTRACKLISTING =
    "Track 1 [NOCHANNEL]: tempo track \n"
    "Track 2 [1]: \"Piano\" (Piano)\n"
    "Track 3 [10]: \"Drums\" (Drums)\n"
    "Track 4: MULTICHANNEL\n"
    " [2]: (DeepBass)\n"
    " [3]: (default:Piano)\n";

// Each case must end with exit code 1, nothing on standard output and exactly the given text on
// standard error. All cases share one folder, so a case that wrongly wrote out.mid would also fail
// the existence checks of the cases after it.
TEST(CommandLine, ErrorsOfTheCommandLine) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    std::filesystem::create_directory(dir / "folder");
    // An initializer_list only points at its strings. They live as long as the array of cases
    // because each row is aggregate-initialised in place; giving Case a constructor, or copying
    // rows into a container that outlives the array, would leave args dangling.
    struct Case {
        std::initializer_list<std::string> args;
        std::string err;
    };
    // Rows differ in where the parsing stops. A number list ends at the first argument that
    // doesn't begin like a number, so in -keep 2 -5 the -5 is reported as an invalid option. For
    // -order, 0 and 00x are reported by their own text with the range, while 32768 and longer
    // numbers give the message about the parameters as a whole. Some errors are followed by the
    // usage and some are not, and the expected strings keep that difference.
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
        {{"-remove", "0", "in.mid", "out.mid"}, "invalid remove number 0 (should be 1..32767)\n"},
        {{"-keep", "2", "-5", "in.mid", "out.mid"}, "invalid option -5\n" + USAGE},
        {{"-keep", "40000", "in.mid", "out.mid"},
         "parameters of option -keep must be numbers between 1 and 32767\n"},
        {{"-split", "-remove"}, "option -remove needs tracknumbers as parameters\n" + USAGE},
        // Channels as the listing shows them, refused before a file is read.
        {{"-assign", "3=17", "missing.mid", "out.mid"},
         "invalid assign 3=17 (channels are 1..16)\n" + USAGE},
        {{"-assign", "4=10", "0=3", "in.mid", "out.mid"},
         "invalid assign 0=3 (channels are 1..16)\n" + USAGE},
        {{"-as", "3", "in.mid", "out.mid"}, "invalid assign 3 (channels are 1..16)\n" + USAGE},
        {{"-ass", "3=", "in.mid", "out.mid"}, "invalid assign 3= (channels are 1..16)\n" + USAGE},
        {{"-assign", "3=4=5", "in.mid", "out.mid"},
         "invalid assign 3=4=5 (channels are 1..16)\n" + USAGE},
        {{"-assign", "3=+4", "in.mid", "out.mid"},
         "invalid assign 3=+4 (channels are 1..16)\n" + USAGE},
        {{"-assign", "99999999999999999999=1", "in.mid", "out.mid"},
         "invalid assign 99999999999999999999=1 (channels are 1..16)\n" + USAGE},
        {{"-assign", "in.mid", "out.mid"},
         "option -assign needs channel pairs as parameters (e.g. 4=10)\n" + USAGE},
        {{"-drop", "17", "missing.mid", "out.mid"},
         "invalid drop 17 (channels are 1..16)\n" + USAGE},
        {{"-dr", "10", "0", "in.mid", "out.mid"}, "invalid drop 0 (channels are 1..16)\n" + USAGE},
        {{"-drop", "1x", "in.mid", "out.mid"}, "invalid drop 1x (channels are 1..16)\n" + USAGE},
        {{"-drop", "3=4", "in.mid", "out.mid"}, "invalid drop 3=4 (channels are 1..16)\n" + USAGE},
        {{"-drop"}, "option -drop needs channels as parameters (e.g. 10)\n" + USAGE},
        // The newer options by a prefix of their own name only.
        {{"-assigns", "3=4", "in.mid", "out.mid"}, "invalid option -assigns\n" + USAGE},
        {{"-dropped", "3", "in.mid", "out.mid"}, "invalid option -dropped\n" + USAGE},
        {{"-previews", "in.mid"}, "invalid option -previews\n" + USAGE},
        {{"-preview"}, USAGE},
        {{"-preview", "-into", "folder", "in.mid"},
         "-preview lists the copy of one srcfile: it does not take -into\n"},
        {{"-preview", "missing.mid"}, "could not open missing.mid\n"},
        {{"-preview", "in.mid", "out.mid", "x.mid"},
         "too many file names: in.mid out.mid x.mid\n" + USAGE},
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
        // With in.mid -channel out.mid the second name could be taken as the destination, so no
        // file called -channel may appear either.
        EXPECT_FALSE(std::filesystem::exists(dir / "-channel")) << shown;
    }
}

// The danger here is a shell pattern that matches more files than meant: if only the first two
// names were used, b.mid would be overwritten with a sorted a.mid.
TEST(CommandLine, ACopyOfManyFilesIsRefusedAndChangesNothing) {
    ScratchDir dir;
    const Bytes other = header(1, 1, 96) + track(name("Other") + EOT);
    writefile(dir / "a.mid", fourtracks());
    writefile(dir / "b.mid", other);
    writefile(dir / "c.mid", other);
    // Goes through a shell so that *.mid is expanded there, and the program receives a.mid, b.mid
    // and c.mid as separate arguments.
    const Result r = runscript(dir, "\"$KARVEL\" -channel *.mid");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "too many file names: a.mid b.mid c.mid\n" + USAGE);
    EXPECT_EQ(readfile(dir / "b.mid"), other);
    // Comparing the whole folder also catches a new file under an unexpected name, which the check
    // of b.mid alone would not.
    EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
}

// Help that was asked for goes to standard output with code 0, whereas the same text after an
// error goes to standard error with code 1.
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
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and leaves the rest of the version line free.
    EXPECT_EQ(r.out.rfind("karvel 1.0.0, quorel 1.0.0", 0), 0u) << r.out;
    // The first line break must be the last character, so the output is exactly one line. On empty
    // output both sides would be the largest size value and agree; the prefix check above is what
    // rules that case out.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(r.err, "");
}

// A source that cannot be positioned is read once, into a spool.
TEST(CommandLine, StandardStreamsAndPipesAsSourceAndDestination) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until somebody opens it for reading, so cat has to run in
    // the background; in the foreground the shell would never get to the line that starts the
    // reader.
    const std::string trackfifo = "cat in.mid > fifo & \"$KARVEL\" -track fifo";
    // The literals are wrapped in std::string because the last element is one, and the element
    // type of the braced list can be deduced only if all agree. The second script redirects a
    // regular file, so standard input is also covered where it can be positioned.
    for (const std::string& script :
         {std::string("cat in.mid | \"$KARVEL\" -track -"),
          std::string("\"$KARVEL\" -track - < in.mid"),
          std::string("cat in.mid | \"$KARVEL\" -track /dev/stdin"), trackfifo}) {
        const Result r = runscript(dir, script);
        EXPECT_EQ(r.code, 0) << script;
        EXPECT_EQ(r.out, FOURTRACKLISTING) << script;
        EXPECT_EQ(r.err, "") << script;
    }

    // The copy made from a named file is the reference for the same order read from streams below.
    ASSERT_EQ(runkarvel(dir, {"-order", "4", "3", "in.mid", "ref.mid"}).code, 0);
    const Bytes sorted = readfile(dir / "ref.mid");
    // If -order 4 3 left the file as it was, the comparisons below would also pass for a program
    // that ignored the option on streams.
    ASSERT_NE(sorted, fourtracks());
    const Result both = runscript(dir, "\"$KARVEL\" -order 4 3 - - < in.mid > out.mid");
    EXPECT_EQ(both.code, 0);
    // The notice goes to standard error because standard output carries the MIDI data; on the same
    // stream it would damage the copy.
    EXPECT_EQ(both.err, writtennotice("standard output"));
    EXPECT_EQ(readfile(dir / "out.mid"), sorted);
    const Result piped =
        runscript(dir, "cat in.mid | \"$KARVEL\" -order 4 3 /dev/stdin - | cat > out.mid");
    // By default a pipeline reports the status of its last command, here cat, so this code says
    // little about the program itself. The comparison of the bytes is the real check.
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(readfile(dir / "out.mid"), sorted);
    const Result messages = runscript(dir, "cat in.mid | \"$KARVEL\" - out.mid");
    // Without any option the tracks keep their order: the notice about the source comes first,
    // then the usual one, and the copy equals the input.
    EXPECT_EQ(messages.err, sortednotice("standard input") + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), fourtracks());
}

// A standard input closed at the start stands for /dev/null: once its
// listing and its copy said "missing midi header MThd", as of a file that
// is no MIDI file.
TEST(CommandLine, AStandardInputClosedAtTheStartIsNoSource) {
    ScratchDir dir;
    for (const std::string command : {"-track -", "-json -", "- out.mid", "-split - out.mid"}) {
        // The redirection <&- closes descriptor 0 before the program starts, which is different
        // from an empty standard input.
        const Result r = runscript(dir, "\"$KARVEL\" " + command + " <&-");
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err, "could not read standard input: bad file descriptor\n") << command;
        // Looks at standard output because a scan error is printed there, as the test of a source
        // alone at the end shows.
        EXPECT_EQ(r.out.find("MThd"), std::string::npos) << command;
        // An empty folder shows that the copying commands fail before they create out.mid.
        EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{}) << command;
    }
}

// Covers spellings that are no prefix of the full name: -tempo lists tracks because its first two
// characters are those of -track.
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

// Shown in a failure: the arguments of a case.
std::string joined(std::initializer_list<std::string> args) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    return shown;
}

// karvel -channel -o out.mid song.mid once took out.mid as the source and
// replaced song.mid with its copy.
TEST(CommandLine, ANumberOptionWithoutANumberEndsTheRunBeforeAnythingIsOpened) {
    ScratchDir dir;
    const Bytes other = header(1, 1, 96) + track(name("Other") + EOT);
    writefile(dir / "song.mid", fourtracks());
    writefile(dir / "out.mid", other);
    const std::string order = "option -order needs tracknumbers as parameters\n";
    // As in the first test, the rows must be initialised in place, because args does not own its
    // strings.
    struct Case {
        std::initializer_list<std::string> args;
        std::string err;
    };
    // In these rows a file name, another option, -- or the end of the line stands where the first
    // number should be. In -order 3 -order song.mid the second -order needs a number of its own;
    // the 3 given to the first does not count for it.
    const Case cases[] = {
        {{"-channel", "-o", "out.mid", "song.mid"}, order},
        {{"-channel", "-r", "out.mid", "song.mid"},
         "option -remove needs tracknumbers as parameters\n"},
        {{"-k", "out.mid", "song.mid"}, "option -keep needs tracknumbers as parameters\n"},
        {{"-order", "song.mid", "new.mid"}, order},
        {{"-order", "3", "-order", "song.mid", "new.mid"}, order},
        {{"-order", "--", "song.mid", "new.mid"}, order},
        // Nothing is opened: no word about the missing source.
        {{"-ordering", "missing.mid", "new.mid"}, order},
        {{"-track", "-order", "song.mid"}, order},
        {{"-order"}, order},
    };
    for (const Case& c : cases) {
        const Result r = runkarvel(dir, c.args);
        EXPECT_EQ(r.code, 1) << joined(c.args);
        EXPECT_EQ(r.out, "") << joined(c.args);
        EXPECT_EQ(r.err, c.err + USAGE) << joined(c.args);
        EXPECT_EQ(readfile(dir / "song.mid"), fourtracks()) << joined(c.args);
        // This name exists from the start, so its mere existence proves nothing; only its bytes
        // show that it was not used as a destination.
        EXPECT_EQ(readfile(dir / "out.mid"), other) << joined(c.args);
        // Shows that new.mid, the destination in several rows, was not created.
        EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"out.mid", "song.mid"}))
            << joined(c.args);
    }
}

// Nine tracks, the last on channels 1, 2, 3 and 4: -split makes thirteen.
Bytes ninetracks() {
    // The count in the header must match what follows: one track with only its end, seven with a
    // single channel, and the last one with four channels make nine.
    Bytes file = header(1, 9, 96) + track(EOT);
    for (uint8_t c = 0; c < 7; ++c) file = file + track(note(c, 60) + EOT);
    return file + track(note(0, 60) + note(1, 60) + note(2, 60) + note(3, 60) + EOT);
}

// -keep 23, meant as 2 3, once kept track 1 alone; -remove 12 did nothing.
TEST(CommandLine, TrackNumbersAboveTheCountAreRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    writefile(dir / "song.mid", ninetracks());
    writefile(dir / "one.mid", header(1, 1, 96) + track(EOT));
    // Builds the line expected for one number, with the singular for a count of one: missing(2,
    // "one.mid", 1) gives "track 2 does not exist: one.mid has 1 track".
    auto missing = [](int number, const std::string& file, int count) {
        return "track " + std::to_string(number) + " does not exist: " + file + " has " +
               std::to_string(count) + (count == 1 ? " track\n" : " tracks\n");
    };
    struct Case {
        std::initializer_list<std::string> args;
        std::string err;
    };
    // The count in the message is that of the file before -keep, -remove or -flatten takes effect:
    // -keep 2 -remove 10 still speaks of 9 tracks. Only -split raises it, to 13, because the last
    // track then yields five tracks instead of one.
    const Case cases[] = {
        {{"-keep", "23", "song.mid", "out.mid"}, missing(23, "song.mid", 9)},
        {{"-remove", "12", "song.mid", "out.mid"}, missing(12, "song.mid", 9)},
        // Each number once, in the order given.
        {{"-remove", "2", "30", "12", "30", "song.mid", "out.mid"},
         missing(30, "song.mid", 9) + missing(12, "song.mid", 9)},
        {{"-keep", "2", "-remove", "10", "song.mid", "out.mid"}, missing(10, "song.mid", 9)},
        {{"-keep", "10", "-flatten", "song.mid", "out.mid"}, missing(10, "song.mid", 9)},
        // Numbers count in the split result.
        {{"-split", "-keep", "14", "song.mid", "out.mid"}, missing(14, "song.mid", 13)},
        {{"-keep", "2", "one.mid", "out.mid"}, missing(2, "one.mid", 1)},
    };
    for (const Case& c : cases) {
        const Result r = runkarvel(dir, c.args);
        EXPECT_EQ(r.code, 1) << joined(c.args);
        EXPECT_EQ(r.err, c.err) << joined(c.args);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid")) << joined(c.args);
    }
    // The counterpart of the refused 14: number 13 is accepted although the file itself has only
    // nine tracks, so the check must come after the split.
    const Result split = runkarvel(dir, {"-split", "-keep", "13", "song.mid", "out.mid"});
    EXPECT_EQ(split.code, 0);
    EXPECT_EQ(split.err, WRITTEN);
    // Otherwise the existence check at the end would be met by this copy and not by that of the
    // -order run.
    std::filesystem::remove(dir / "out.mid");

    // For -order, whose numbers above the count have always been passed
    // over, only a notice.
    const Result order = runkarvel(dir, {"-order", "23", "3", "song.mid", "out.mid"});
    EXPECT_EQ(order.code, 0);
    EXPECT_EQ(order.err, missing(23, "song.mid", 9) + WRITTEN);
    EXPECT_TRUE(std::filesystem::exists(dir / "out.mid"));
}

// -sort once split, -force flattened, -jsonl listed and -keys kept.
TEST(CommandLine, OnlyTheFourFirstOptionsAreKnownByTheirFirstTwoCharacters) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    // The list mixes names that run on past an option, such as -splits, with ones that share only
    // the first letter or two, such as -jq and -rm. A match on the beginning alone would accept
    // them.
    for (const char* guess : {"-sort", "-force", "-jsonl", "-keys", "-splits", "-flatter", "-graphs",
                              "-blocky", "-removed", "-jq", "-gz", "-bx", "-rm", "-kill",
                              "--helpme", "--vv", "-x", "-assignment", "-dropout", "-prev2"}) {
        // The 2 and both names would make a complete command for an option that takes track
        // numbers, so a -keys read as -keep would write out.mid instead of failing for lack of
        // arguments.
        const Result r = runkarvel(dir, {guess, "2", "in.mid", "out.mid"});
        EXPECT_EQ(r.code, 1) << guess;
        EXPECT_EQ(r.out, "") << guess;
        EXPECT_EQ(r.err, "invalid option " + std::string(guess) + "\n" + USAGE) << guess;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid")) << guess;
    }
    // Every prefix of a newer option's name, from its first letter on, is
    // that option: the same copy or listing as its full name.
    struct Prefixes {
        std::initializer_list<std::string> forms;
        std::initializer_list<std::string> rest;
    };
    // Each row contains the full name, so agreement within a row means agreement with it. Some
    // spellings are no prefix: -hilfe still gives help, while --helpme is refused in the list
    // above.
    const Prefixes prefixes[] = {
        {{"-s", "-sp", "-spli", "-split"}, {"in.mid", "out.mid"}},
        {{"-f", "-fla", "-flatten"}, {"in.mid", "out.mid"}},
        {{"-r", "-rem", "-remove"}, {"3", "in.mid", "out.mid"}},
        {{"-k", "-ke", "-keep"}, {"3", "in.mid", "out.mid"}},
        {{"-j", "-js", "-json"}, {"in.mid"}},
        {{"-g", "-gra", "-graph"}, {"in.mid"}},
        {{"-b", "-bl", "-blocks"}, {"in.mid"}},
        {{"-a", "-as", "-assi", "-assign"}, {"4=10", "in.mid", "out.mid"}},
        {{"-d", "-dr", "-drop"}, {"10", "in.mid", "out.mid"}},
        {{"-p", "-pr", "-prev", "-preview"}, {"in.mid"}},
        {{"--h", "--hel", "--help", "-h", "-hilfe"}, {}},
        {{"--v", "--vers", "--version"}, {}},
        // The four first options keep their rule.
        {{"-t", "-tempo", "-track"}, {"in.mid"}},
        {{"-c", "-colour", "-channel"}, {"in.mid", "out.mid"}},
        {{"-m", "-mop", "-moveempty"}, {"in.mid", "out.mid"}},
        {{"-o", "-ordinal", "-order"}, {"3", "in.mid", "out.mid"}},
    };
    for (const Prefixes& p : prefixes) {
        // The result of the first spelling in a row is kept as the measure for the others, so no
        // expected text is needed here.
        std::optional<Result> first;
        // Stays empty in rows that only list or show a text, since those runs write no file.
        std::optional<Bytes> copy;
        for (const std::string& form : p.forms) {
            std::vector<std::string> args{form};
            args.insert(args.end(), p.rest.begin(), p.rest.end());
            std::string script = "\"$KARVEL\"";
            for (const std::string& a : args) script.append(" ").append(shellquote(a));
            // Without this, a spelling that wrote nothing would be compared with the copy of the
            // one before it and pass.
            std::filesystem::remove(dir / "out.mid");
            // Standard input ends at once, so a spelling that made the program read from it could
            // not leave the test waiting for a terminal.
            const Result r = runscript(dir, script + " </dev/null");
            EXPECT_EQ(r.code, 0) << form;
            // A spelling that writes no copy skips this comparison, but it would lack the notice
            // about the written file and so differ on standard error.
            if (std::filesystem::exists(dir / "out.mid")) {
                if (!copy) copy = readfile(dir / "out.mid");
                EXPECT_EQ(readfile(dir / "out.mid"), *copy) << form;
            }
            if (!first) first = r;
            EXPECT_EQ(r.out, first->out) << form;
            EXPECT_EQ(r.err, first->err) << form;
        }
    }
}

// karvel -order 3 2 01-intro.mid out.mid once read 01-intro.mid as a track.
TEST(CommandLine, TwoDashesEndTheOptions) {
    ScratchDir dir;
    writefile(dir / "01-intro.mid", fourtracks());
    writefile(dir / "-channel.mid", fourtracks());
    writefile(dir / "in.mid", fourtracks());
    ASSERT_EQ(runkarvel(dir, {"-order", "3", "2", "in.mid", "ref.mid"}).code, 0);
    const Bytes sorted = readfile(dir / "ref.mid");
    // Makes sure the order changes the file; otherwise the comparison below could not tell whether
    // 3 and 2 were still applied in front of the dashes.
    ASSERT_NE(sorted, fourtracks());

    // The name begins with digits, and the numbers of -order may have other characters after them,
    // so without the dashes it would be read as track 1.
    const Result numbered = runkarvel(dir, {"-order", "3", "2", "--", "01-intro.mid", "out.mid"});
    EXPECT_EQ(numbered.code, 0);
    EXPECT_EQ(numbered.err, "output written to out.mid\n");
    EXPECT_EQ(readfile(dir / "out.mid"), sorted);

    // Both names look like options. After the dashes the first is the source and -t the
    // destination, so a file called -t is written and nothing is listed.
    const Result dashed = runkarvel(dir, {"--", "-channel.mid", "-t"});
    EXPECT_EQ(dashed.code, 0);
    EXPECT_EQ(dashed.err, sortednotice("-channel.mid") + writtennotice("-t"));
    EXPECT_EQ(readfile(dir / "-t"), fourtracks());

    const Result listed = runkarvel(dir, {"-track", "--", "-channel.mid"});
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.out, FOURTRACKLISTING);

    // After it, "--" is a name too; a third name is still one too many.
    const Result third = runkarvel(dir, {"--", "01-intro.mid", "--", "x.mid"});
    EXPECT_EQ(third.code, 1);
    EXPECT_EQ(third.err, "too many file names: 01-intro.mid -- x.mid\n" + USAGE);
}

// A header that declares n tracks, each but the first holding a note on
// the channel of its number.
Bytes manytracks(int n) {
    // Track 1 holds only its end, which is why the notes start at number 2.
    Bytes file = header(1, uint16_t(n), 96) + track(EOT);
    // The remainders keep the channel within 0 to 15 and the key within 0 to 127. Track 150 gets
    // channel 150 % 16 = 6 and key 150 % 128 = 22.
    for (int i = 2; i <= n; ++i) file = file + track(note(uint8_t(i % 16), uint8_t(i % 128)) + EOT);
    return file;
}

// -flatten and -keep 2 on a file of 150 tracks were refused.
TEST(CommandLine, TheTrackLimitCountsTheTracksToSort) {
    ScratchDir dir;
    const Bytes file = manytracks(150);
    writefile(dir / "in.mid", file);
    writefile(dir / "big.mid", manytracks(151));

    const Result kept = runkarvel(dir, {"-keep", "2", "150", "in.mid", "out.mid"});
    EXPECT_EQ(kept.code, 0);
    EXPECT_EQ(kept.err, WRITTEN);
    // Track 1 is kept without being named, so two numbers give three tracks. The notes (2, 2) and
    // (6, 22) identify them as the source's tracks 2 and 150.
    EXPECT_EQ(readfile(dir / "out.mid"),
              header(1, 3, 96) + track(EOT) + track(note(2, 2) + EOT) + track(note(6, 22) + EOT));

    // Removing one track leaves 149, just within the limit. The order still names 150 and no
    // notice about a missing track appears, so the numbers are those from before the removal.
    const Result removed = runkarvel(dir, {"-remove", "5", "-order", "150", "in.mid", "out.mid"});
    EXPECT_EQ(removed.code, 0);
    EXPECT_EQ(removed.err, WRITTEN);

    // One track out of all 150, the same as the merge of the first 149
    // and the last (each note at time 0 and its end at 96).
    const Result flat = runkarvel(dir, {"-flatten", "in.mid", "flat.mid"});
    EXPECT_EQ(flat.code, 0);
    EXPECT_EQ(flat.err, writtennotice("flat.mid"));
    // In the merged track all note starts come before all note ends, so the two groups are
    // collected apart and joined at the end.
    Bytes ons, offs;
    for (int i = 2; i <= 150; ++i) {
        ons = ons + Bytes{0x00, uint8_t(0x90 | (i % 16)), uint8_t(i % 128), 0x64};
        // Times in a track are counted from the event before. The first end carries the whole
        // distance, 0x60 or 96 ticks, and the others follow at the same moment with 0; a 0x60 on
        // each would spread them out.
        offs = offs + Bytes{uint8_t(i == 2 ? 0x60 : 0x00), uint8_t(0x80 | (i % 16)),
                            uint8_t(i % 128), 0x40};
    }
    // One track in format 0, whereas the source has format 1.
    EXPECT_EQ(readfile(dir / "flat.mid"), header(0, 1, 96) + track(ons + offs + EOT));

    struct Case {
        std::initializer_list<std::string> args;
        std::string err;
    };
    // A plain copy or a -channel of 150 tracks gets the short message, even if -flatten would
    // leave one track afterwards. Once -remove has reduced 151 to 150, the message gives the count
    // and the limit.
    const Case refused[] = {
        {{"in.mid", "out.mid"}, "Too many tracks. Cannot sort\n"},
        {{"-channel", "-flatten", "in.mid", "out.mid"}, "Too many tracks. Cannot sort\n"},
        {{"-remove", "2", "big.mid", "out.mid"},
         "Too many tracks to sort (150, at most 149). Cannot sort\n"},
        {{"-remove", "2", "-order", "3", "-flatten", "big.mid", "out.mid"},
         "Too many tracks to sort (150, at most 149). Cannot sort\n"},
    };
    // The accepted runs above left their copy here, and the checks in the loop need the name to be
    // free.
    std::filesystem::remove(dir / "out.mid");
    for (const Case& c : refused) {
        const Result r = runkarvel(dir, c.args);
        EXPECT_EQ(r.code, 1) << joined(c.args);
        EXPECT_EQ(r.err, c.err) << joined(c.args);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid")) << joined(c.args);
    }
    // -keep takes more numbers than -order: tracks 2 to 150 of 151.
    const Result all = runscript(dir, "\"$KARVEL\" -keep $(seq 2 150) big.mid out.mid");
    EXPECT_EQ(all.code, 1);
    EXPECT_EQ(all.err, "Too many tracks to sort (150, at most 149). Cannot sort\n");
    // Starting at 3 gives 148 numbers and, with track 1, 149 tracks, which is exactly the limit.
    const Result most = runscript(dir, "\"$KARVEL\" -keep $(seq 3 150) -flatten big.mid out.mid");
    EXPECT_EQ(most.code, 0);
    EXPECT_EQ(most.err, WRITTEN);
    std::filesystem::remove(dir / "out.mid");

    // No more tracks than a reader can reach.
    writefile(dir / "huge.mid", header(1, 40000, 96) + track(EOT));
    // The first element names its type because nothing can be deduced from a nested braced list;
    // the second one then follows it.
    for (const auto& args : {std::initializer_list<std::string>{"-flatten", "huge.mid", "out.mid"},
                             {"-keep", "1", "huge.mid", "out.mid"}}) {
        const Result r = runkarvel(dir, args);
        EXPECT_EQ(r.code, 1) << joined(args);
        EXPECT_EQ(r.err, "Too many tracks. Cannot sort\n") << joined(args);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid")) << joined(args);
    }
}

TEST(CommandLine, OrderMayBeRepeatedAndStopsAt150Numbers) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    const Result repeated = runkarvel(dir, {"-order", "3", "-order", "2", "in.mid", "a.mid"});
    // Characters after the digits are passed over, so 3x counts as 3. This run therefore gives the
    // order 3 2 in one option, as the run before does in two.
    const Result once = runkarvel(dir, {"-order", "3x", "2", "in.mid", "b.mid"});
    EXPECT_EQ(repeated.code, 0);
    EXPECT_EQ(once.code, 0);
    EXPECT_EQ(readfile(dir / "a.mid"), readfile(dir / "b.mid"));
    EXPECT_NE(readfile(dir / "a.mid"), fourtracks());

    // The 151st number is the source name: a file named 7.
    writefile(dir / "7", fourtracks());
    // The literals around KARVEL_EXE are joined by the compiler, so the macro has to expand to a
    // string literal. The command changes into the folder first because 7 and out.mid are relative
    // names.
    std::string command = "cd " + shellquote(dir.path().string()) + " && " KARVEL_EXE " -order";
    // The file has four tracks, so 9 names none and the order changes nothing, yet each repetition
    // still counts towards the 150.
    for (int i = 0; i < 150; ++i) command += " 9";
    command += " 7 out.mid >/dev/null 2>&1";
    // std::system returns a wait status on POSIX, from which the exit code must be extracted. If 7
    // were taken as one more number, out.mid would be the only name left and the run would end
    // with 1.
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    EXPECT_EQ(readfile(dir / "out.mid"), fourtracks());
}

// Option reading stops at the first file name. With two names -channel is simply the destination;
// with a third name behind it, as in the first test, the run is refused.
TEST(CommandLine, AnOptionAfterTheSourceNameIsTheDestination) {
    ScratchDir dir;
    writefile(dir / "in.mid", fourtracks());
    const Result r = runkarvel(dir, {"in.mid", "-channel"});
    EXPECT_EQ(r.code, 0);
    // The unchanged bytes show that the name was not also applied as an option.
    EXPECT_EQ(readfile(dir / "-channel"), fourtracks());
}

TEST(CommandLine, ASourceAloneIsScannedBeforeTheUsage) {
    ScratchDir dir;
    writefile(dir / "bad.mid", Bytes{'n', 'o', 'p', 'e'});
    const Result r = runkarvel(dir, {"bad.mid"});
    EXPECT_EQ(r.code, 1);
    // The scan error goes to standard output and the usage to standard error. A valid file given
    // alone, as in the first test, leaves standard output empty, so this line comes from reading
    // the file and not from the missing destination.
    EXPECT_EQ(r.out, "error: missing midi header MThd\n");
    EXPECT_EQ(r.err, USAGE);
}

}  // namespace
