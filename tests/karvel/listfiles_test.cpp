// The listing of several files, as text, with timelines and as JSON lines,
// through the built executable.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "run.h"

namespace {

using namespace smf;

// Good, not MIDI, damaged and good again.
void writefiles(const ScratchDir& dir) {
    writefile(dir / "a.mid",
              header(1, 2, 96) + track(EOT) + track(name("A") + note(0, 60) + EOT));
    writefile(dir / "text.mid", Bytes{'t', 'e', 'x', 't'});
    writefile(dir / "cut.mid", header(1, 2, 96) + track(EOT) + track(Bytes{0x00, 0x3C, 0x40}));
    writefile(dir / "b.mid", header(0, 1, 96) + track(note(9, 36) + EOT));
}

// Lists those files, and one that does not exist, with the option.
Result listall(const ScratchDir& dir, const std::string& option) {
    writefiles(dir);
    return runkarvel(dir, {option, "a.mid", "missing.mid", "text.mid", "cut.mid", "b.mid"});
}

TEST(ListFiles, HeadsEachListingWithItsNameAndGoesOnPastFailures) {
    ScratchDir dir;
    const Result r = listall(dir, "-track");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out,
              "a.mid:\n"
              "Track 1 [NOCHANNEL]: tempo track \n"
              "Track 2 [1]: \"A\" (default:Piano)\n"
              "\nmissing.mid:\n"
              "\ntext.mid:\n"
              "error: missing midi header MThd\n"
              "\ncut.mid:\n"
              "Track 1 [NOCHANNEL]: tempo track \n"
              "error: illegal midi command 3C\n"
              "Track 2 [NOCHANNEL]: \"\" \n"
              "\nb.mid:\n"
              "Track 1 [10]: \"\" (Drums)\n");
    EXPECT_EQ(r.err, "could not open missing.mid\n");

    const Result good = runkarvel(dir, {"-track", "a.mid", "b.mid"});
    EXPECT_EQ(good.code, 0);
    EXPECT_EQ(good.err, "");

    const Result piped = runscript(dir, "\"$KARVEL\" -track - b.mid < a.mid");
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(piped.out, "standard input:\nTrack 1 [NOCHANNEL]: tempo track \n"
                         "Track 2 [1]: \"A\" (default:Piano)\n"
                         "\nb.mid:\nTrack 1 [10]: \"\" (Drums)\n");
}

// Several files' warnings once could not be told apart.
TEST(ListFiles, EachWarningOfSeveralFilesBeginsWithItsName) {
    ScratchDir dir;
    const Bytes pause = header(1, 2, 96) + track(EOT) +
                        track(Bytes{0x88, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40} + EOT);
    writefile(dir / "a.mid", header(1, 1, 0) + track(EOT));
    writefile(dir / "b.mid", pause);
    const std::string division = "warning: midi header has division 0: times cannot be told\n";
    const std::string large = "warning: Unrealistic large pause found\n";
    for (const char* option : {"-track", "-json", "-graph"}) {
        const Result both = runkarvel(dir, {option, "a.mid", "b.mid"});
        EXPECT_EQ(both.code, 0) << option;
        EXPECT_EQ(both.err, "a.mid: " + division + "b.mid: " + large) << option;
        // One file keeps the texts as they are.
        const Result one = runkarvel(dir, {option, "b.mid"});
        EXPECT_EQ(one.err, large) << option;
    }
    const Result piped = runscript(dir, "\"$KARVEL\" -track a.mid - < b.mid");
    EXPECT_EQ(piped.err, "a.mid: " + division + "standard input: " + large);
    // A name shown escaped, and one whose line is longer than most.
    const std::string tab = "tab\there.mid", longname = std::string(240, 'n') + ".mid";
    writefile(dir / tab, pause);
    writefile(dir / longname, pause);
    const Result names = runkarvel(dir, {"-track", tab, longname});
    EXPECT_EQ(names.err, "tab\\x09here.mid: " + large + longname + ": " + large);
}

TEST(ListFiles, JsonGivesOneParsableLinePerFileWithItsError) {
    ScratchDir dir;
    const Result r = listall(dir, "-json");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "could not open missing.mid\n");
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 5u) << r.out;
    const char* starts[] = {"{\"file\":\"a.mid\",\"format\":1,",
                            "{\"file\":\"missing.mid\",\"error\":\"could not open\"}",
                            "{\"file\":\"text.mid\",\"error\":\"missing midi header MThd\"}",
                            ("{\"file\":\"cut.mid\",\"error\":\"illegal midi command 3C\","
                             "\"format\":1,"),
                            "{\"file\":\"b.mid\",\"format\":0,"};
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(starts[i], 0), 0u) << got[i];

    if (std::system("/usr/bin/python3 -c 'import json' 2>/dev/null") != 0)
        GTEST_SKIP() << "no /usr/bin/python3 to parse the JSON with";
    writefile(dir / "lines.json", Bytes(r.out.begin(), r.out.end()));
    const std::string parse = "/usr/bin/python3 -c 'import json, sys\n"
                              "for line in open(sys.argv[1]): json.loads(line)' " +
                              shellquote((dir / "lines.json").string());
    EXPECT_EQ(std::system(parse.c_str()), 0);
}

TEST(ListFiles, GraphIsAsciiUnlessAskedForOrOnAUtf8Terminal) {
    ScratchDir dir;
    writefiles(dir);
    const std::string axis = "   0:00" + std::string(24, ' ') + "0:00" + std::string(24, ' ') + "0:00\n";
    const std::string bar = "  |@" + std::string(59, ' ') + "| 0:00, 1 note\n" + axis;
    const std::string blocks = "  |\u2588" + std::string(59, ' ') + "| 0:00, 1 note\n" + axis;
    const std::string listing = "Track 1 [10]: \"\" (Drums)\n";
    EXPECT_EQ(runkarvel(dir, {"-graph", "b.mid"}).out, listing + bar);
    EXPECT_EQ(runkarvel(dir, {"-track", "-blocks", "b.mid"}).out, listing + blocks);

    if (std::system("command -v script >/dev/null && locale -a | grep -qi '^C.utf-\\?8$'") != 0)
        GTEST_SKIP() << "no script command or no C.UTF-8 locale for a terminal";
    for (const char* locale : {"C.UTF-8", "C"}) {
        const std::string command = "cd " + shellquote(dir.path().string()) + " && LC_ALL=" +
                                    locale + " script -qec '" KARVEL_EXE " -graph b.mid' /dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
        pclose(pipe);
        EXPECT_EQ(out.find("\u2588") != std::string::npos, std::string(locale) == "C.UTF-8")
            << locale << ": " << out;
        EXPECT_EQ(out.find("|@") != std::string::npos, std::string(locale) == "C") << out;
    }
}

TEST(ListFiles, NamesAreShownInUtf8OnAUtf8TerminalAndAsTheirBytesElsewhere) {
    ScratchDir dir;
    // "Für Elise" in Latin-1, "Für" in UTF-8, and a C1 control byte.
    const std::string latin1 = "F\xFCr Elise", utf8 = "F\xC3\xBCr", c1 = "a\x85" "b";
    writefile(dir / "names.mid", header(1, 4, 96) + track(EOT) + track(name(latin1) + EOT) +
                                     track(name(utf8) + EOT) + track(name(c1) + EOT));
    EXPECT_EQ(runkarvel(dir, {"-track", "names.mid"}).out,
              "Track 1 [NOCHANNEL]: tempo track \nTrack 2 [NOCHANNEL]: \"" + latin1 +
                  "\" \nTrack 3 [NOCHANNEL]: \"" + utf8 + "\" \nTrack 4 [NOCHANNEL]: \"" + c1 +
                  "\" \n");

    if (std::system("command -v script >/dev/null && locale -a | grep -qi '^C.utf-\\?8$'") != 0)
        GTEST_SKIP() << "no script command or no C.UTF-8 locale for a terminal";
    const std::string command = "cd " + shellquote(dir.path().string()) +
                                " && LC_ALL=C.UTF-8 script -qec '" KARVEL_EXE
                                " -track names.mid' /dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
    pclose(pipe);
    EXPECT_NE(out.find("Track 2 [NOCHANNEL]: \"F\xC3\xBCr Elise\" "), std::string::npos) << out;
    EXPECT_NE(out.find("Track 3 [NOCHANNEL]: \"F\xC3\xBCr\" "), std::string::npos) << out;
    EXPECT_NE(out.find("Track 4 [NOCHANNEL]: \"a\\x85b\" "), std::string::npos) << out;
}

// Lists a.mid (written by writefiles) more often than a pipe holds, with
// standard input first where told, into a reader that takes 10 bytes and
// stops; the script's prefix comes first. The file code holds karvel's
// exit code.
Result listintoshortreader(const ScratchDir& dir, const std::string& prefix, bool input) {
    writefiles(dir);
    std::string names = input ? " - < a.mid" : "";
    for (int i = 0; i < 3000; ++i) names += " a.mid";
    return runscript(dir, prefix + "{ \"$KARVEL\" -track" + names +
                              "; echo $? > code; } | head -c 10 > head");
}

// A reader of the listing that stops early ends the run as it ends ls or
// cat: by SIGPIPE, silently, with no file of the run left in its folder.
TEST(ListFiles, AReaderThatStopsEarlyEndsTheListingBySigpipe) {
    ScratchDir dir;
    const Result r = listintoshortreader(dir, "", true);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readtext(dir / "code"), std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(readtext(dir / "head"), "standard i");   // its heading
    EXPECT_EQ(filenames(dir.path()),
              (std::vector<std::string>{"a.mid", "b.mid", "code", "cut.mid", "head", "text.mid"}));
}

// A listing that cannot be written is a failure, as a copy's is: where the
// caller ignores SIGPIPE, and on a full device.
TEST(ListFiles, AListingThatCannotBeWrittenIsAFailure) {
    ScratchDir dir;
    const Result piped = listintoshortreader(dir, "trap '' PIPE; ", false);
    EXPECT_EQ(piped.err, "could not write standard output: broken pipe\n");
    EXPECT_EQ(readtext(dir / "code"), "1\n");
    for (const std::string option : {"-track", "-json", "-graph"}) {
        const Result full = runscript(dir, "\"$KARVEL\" " + option + " a.mid > /dev/full");
        EXPECT_EQ(full.code, 1) << option;
        EXPECT_EQ(full.err, "could not write standard output: no space left on device\n") << option;
    }
}

// The listing is printed track by track: what the scan of a track says on
// standard error comes after the lines of the tracks before it, on one
// stream as on two; once every warning came before the whole listing.
TEST(ListFiles, AWarningComesBetweenTheTracksItFollows) {
    ScratchDir dir;
    writefile(dir / "late.mid", header(1, 3, 96) + track(EOT) + track(note(0, 60) + EOT) +
                                    track(note(1, 62) + EOT + note(1, 64) + EOT));
    const std::string warning = "warning: events after the end of track left out\n";
    const std::string first = "Track 1 [NOCHANNEL]: tempo track \nTrack 2 [1]: \"\" (default:Piano)\n";
    const std::string third = "Track 3 [2]: \"\" (default:Piano)\n";
    const Result one = runscript(dir, "\"$KARVEL\" -track late.mid 2>&1");
    EXPECT_EQ(one.out, first + warning + third);
    const Result several = runscript(dir, "\"$KARVEL\" -track late.mid - < late.mid 2>&1");
    EXPECT_EQ(several.out, "late.mid:\n" + first + "late.mid: " + warning + third +
                               "\nstandard input:\n" + first + "standard input: " + warning +
                               third);
    // The timeline's lines stay under their track.
    const Result graph = runscript(dir, "\"$KARVEL\" -graph late.mid 2>&1");
    const size_t warned = graph.out.find(warning);
    EXPECT_NE(warned, std::string::npos);
    EXPECT_EQ(graph.out.rfind("| 0:00, 1 note\n", warned) + 15, warned) << graph.out;
    EXPECT_EQ(graph.out.find("Track 3", warned), warned + warning.size()) << graph.out;
    // A JSON line is never cut by a warning: the warnings come before it,
    // also where the line is far longer than standard output's buffer.
    const Result json = runscript(dir, "\"$KARVEL\" -json late.mid 2>&1");
    EXPECT_EQ(json.out.substr(0, warning.size() + 1), warning + "{");
    // Files of 200 and 300 tracks: the JSON line printed at the file's end
    // and the one printed as the file is read, with and without timelines.
    for (int tracks : {200, 300}) {
        Bytes many = header(1, uint16_t(tracks), 96);
        for (int k = 1; k < tracks; ++k)
            many = std::move(many) + track(name(std::string(40, 'a' + k % 26)) + note(0, 60) + EOT);
        writefile(dir / "long.mid", std::move(many) + track(note(1, 62) + EOT + note(1, 64) + EOT));
        for (const char* options : {"-json", "-json -graph"}) {
            SCOPED_TRACE(std::to_string(tracks) + " tracks, " + options);
            const Result longline =
                runscript(dir, "\"$KARVEL\" " + std::string(options) + " long.mid 2>&1");
            ASSERT_GT(longline.out.size(), 20000u);
            EXPECT_EQ(longline.out.substr(0, warning.size() + 1), warning + "{");
            EXPECT_EQ(longline.out.find('\n', warning.size()), longline.out.size() - 1);
        }
    }
}

// karvel -track a.mid >&- once exited 0 with the listing gone to /dev/null:
// what is printed to a standard output closed at the start reaches no one,
// as a copy to it would not.
TEST(ListFiles, AStandardOutputClosedAtTheStartIsAFailure) {
    ScratchDir dir;
    writefiles(dir);
    for (const std::string command : {"-track a.mid", "-json a.mid b.mid", "-graph a.mid",
                                      "-track - < a.mid", "-h", "--version"}) {
        const Result r = runscript(dir, "\"$KARVEL\" " + command + " >&-");
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err, "could not write standard output: bad file descriptor\n") << command;
    }
    // Standard error closed: the listing is made.
    const Result r = runscript(dir, "\"$KARVEL\" -track a.mid 2>&-");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Track 1 [NOCHANNEL]: tempo track \nTrack 2 [1]: \"A\" (default:Piano)\n");
}



TEST(ListFiles, CompactFormOfEachKindOfFile) {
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
         // The error line stands where the damage is, before its track's.
         "Track 1 [NOCHANNEL]: tempo track \nTrack 2 [1]: \"\" (default:Piano)\n"
         "error: illegal midi command 3C\n"
         "Track 3 [NOCHANNEL]: \"\" \nTrack 4 [2]: \"\" (default:Piano)\n",
         1},
        {"cut after the first track",
         header(1, 2, 96) + track(EOT) + Bytes{'M', 'T', 'r', 'k', 0, 0},
         "Track 1 [NOCHANNEL]: tempo track \nerror: unexpected end of file\n"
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
