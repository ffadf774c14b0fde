// Many files in one run (-into): what is refused before anything is
// written, copies that are those of single runs whatever the number of
// workers, every message headed by its file's name, the progress line on a
// terminal, and signals that leave no temporary file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "process.h"
#include "run.h"
#include "support/strictsmf.h"

namespace {

using namespace smf;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const Bytes PRECIOUS{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};

// A source in the form the writer writes: its copy is the same bytes.
Bytes song(const std::string& title, uint8_t channel) {
    return header(1, 2, 96) + track(name(title) + EOT) +
           track(program(channel, 5) + note(channel, 60) + EOT);
}

// Its second track ends inside an event: the scan and the copy fail.
Bytes damaged() {
    return header(1, 2, 96) + track(name("Tempo") + EOT) + track(Bytes{0x00, 0x3C, 0x40});
}

// Every one of its n controller changes carries a value of 0x90, which the
// reader warns of, in the scan and again in the copy.
Bytes noisy(size_t n) {
    Bytes events;
    for (size_t i = 0; i < n; ++i) events.insert(events.end(), {0x00, 0xB0, 0x07, 0x90});
    return header(1, 1, 96) + track(events + EOT);
}

Lines lines(const std::string& text) {
    Lines out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The lines of text headed by name, without the heading, in their order.
Lines linesof(const std::string& text, const std::string& name) {
    Lines out;
    const std::string head = name + ": ";
    for (const std::string& line : lines(text))
        if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size()));
    return out;
}

// What a single run of the file says, less the line that tells its copy
// written: a batch counts those in its closing line.
Lines singlelines(const std::string& text) {
    Lines out;
    for (const std::string& line : lines(text))
        if (line.rfind("output written to ", 0) != 0) out.push_back(line);
    return out;
}

// The notice of a copy whose order is unchanged, as a line of its own.
std::string sortedline(const std::string& source) {
    const std::string notice = sortednotice(source);
    return notice.substr(0, notice.size() - 1);
}

// The arguments of a karvel run as one shell word list.
std::string words(const std::vector<std::string>& args) {
    std::string shown;
    for (const std::string& a : args) shown.append(" ").append(shellquote(a));
    return shown;
}

Result runargs(const ScratchDir& dir, const std::vector<std::string>& args) {
    return runscript(dir, "\"$KARVEL\"" + words(args) + " </dev/null");
}

TEST(Batch, RefusalsBeforeAnythingIsWritten) {
    ScratchDir dir;
    writefile(dir / "a.mid", song("A", 0));
    writefile(dir / "b.mid", song("B", 1));
    writefile(dir / "other.mid", song("Other", 2));
    fs::create_directories(dir / "x");
    writefile(dir / "x" / "a.mid", song("XA", 3));
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "linked");
    writefile(dir / "linked" / "a.mid", PRECIOUS);
    fs::create_symlink("a.mid", dir / "linked" / "b.mid");
    fs::create_directory(dir / "hard");
    fs::create_hard_link(dir / "other.mid", dir / "hard" / "a.mid");
    // Two links to one file that does not exist yet: each copy would be
    // renamed over the other's.
    fs::create_directory(dir / "dangling");
    fs::create_symlink("../absent.mid", dir / "dangling" / "a.mid");
    fs::create_symlink(dir / "absent.mid", dir / "dangling" / "b.mid");
    const std::string WORKERS = "parameter of option -workers must be a number between 1 and 1024\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-into"}, "option -into needs a folder as parameter\n"},
        {{"-into", "missing", "a.mid"}, "could not open missing/: no such folder\n"},
        {{"-into", "missing/", "a.mid"}, "could not open missing/: no such folder\n"},
        {{"-into", "a.mid", "b.mid"}, "could not open a.mid/: not a folder\n"},
        {{"-into", "a.mid/sub", "b.mid"}, "could not open a.mid/sub/: not a folder\n"},
        {{"-into", "out", "a.mid", "-"},
         "cannot copy standard input into out/: it has no file name\n"},
        {{"-into", "out", "a.mid", "b.mid", "x/a.mid"},
         "a.mid and x/a.mid would both be written as out/a.mid\n"},
        {{"-into", "out/", "x/a.mid", "b.mid", "a.mid/", "x//a.mid"},
         "x/a.mid and a.mid/ would both be written as out/a.mid\n"
         "x/a.mid and x//a.mid would both be written as out/a.mid\n"},
        {{"-into", "out", "a.mid", "a.mid"}, "a.mid and a.mid would both be written as out/a.mid\n"},
        // Two names in the folder for one file.
        {{"-into", "linked", "x/a.mid", "b.mid"},
         "x/a.mid and b.mid would both be written as linked/a.mid (the same file as "
         "linked/b.mid)\n"},
        {{"-into", "dangling", "a.mid", "b.mid"},
         "a.mid and b.mid would both be written as dangling/a.mid (the same file as "
         "dangling/b.mid)\n"},
        // A destination that is a source, by its name or another one.
        {{"-into", ".", "a.mid"}, "a.mid: cannot sort midi to same file\n"},
        {{"-into", dir.path().string(), "b.mid", "x/a.mid"},
         "b.mid: cannot sort midi to same file\n"},
        {{"-into", "x", "b.mid", "./x/a.mid"}, "./x/a.mid: cannot sort midi to same file\n"},
        {{"-into", "hard", "a.mid", "other.mid"},
         "a.mid: cannot sort midi to hard/a.mid: it is the source other.mid\n"},
        {{"-workers"}, WORKERS},
        {{"-workers", "0", "-into", "out", "a.mid"}, WORKERS},
        {{"-workers", "1025", "-into", "out", "a.mid"}, WORKERS},
        {{"-workers", "2x", "-into", "out", "a.mid"}, WORKERS},
        {{"-workers", "-into", "out", "a.mid"}, WORKERS},
        {{"-workers", "99999999999999999999", "-into", "out", "a.mid"}, WORKERS},
    };
    for (const Case& c : cases) {
        const Result r = runargs(dir, c.args);
        EXPECT_EQ(r.code, 1) << words(c.args);
        EXPECT_EQ(r.out, "") << words(c.args);
        EXPECT_EQ(r.err, c.err) << words(c.args);
    }
    EXPECT_EQ(filenames(dir / "out"), Lines{});
    EXPECT_EQ(readfile(dir / "a.mid"), song("A", 0));
    EXPECT_EQ(readfile(dir / "x" / "a.mid"), song("XA", 3));
    EXPECT_EQ(readfile(dir / "other.mid"), song("Other", 2));
    EXPECT_EQ(readfile(dir / "linked" / "a.mid"), PRECIOUS);
    EXPECT_EQ(filenames(dir.path()),
              (Lines{"a.mid", "b.mid", "dangling", "hard", "linked", "other.mid", "out", "x"}));
}

TEST(Batch, OptionsAreKnownByAPrefixOfTwoCharactersOrMore) {
    ScratchDir dir;
    writefile(dir / "a.mid", song("A", 0));
    fs::create_directory(dir / "out");
    for (const std::string into : {"-i", "-in", "-int", "-into"}) {
        for (const std::string workers : {"-w", "-wo", "-work", "-workers"}) {
            fs::remove_all(dir / "out" / "a.mid");
            const Result r = runargs(dir, {workers, "2", into, "out", "a.mid"});
            EXPECT_EQ(r.code, 0) << into << " " << workers;
            EXPECT_EQ(r.err, "a.mid: " + sortednotice("a.mid") + "1 file written to out/\n")
                << into << " " << workers;
            EXPECT_EQ(readfile(dir / "out" / "a.mid"), song("A", 0)) << into << " " << workers;
        }
    }
    // Nothing else.
    for (const std::string option : {"-intox", "-inn", "-wox", "-workerss"}) {
        const Result r = runargs(dir, {option, "out", "a.mid"});
        EXPECT_EQ(r.code, 1) << option;
        EXPECT_EQ(r.err.rfind("invalid option " + option + "\nusage: karvel ", 0), 0u) << r.err;
    }
    // Options and no files: the usage.
    const Result none = runargs(dir, {"-into", "out"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err.rfind("usage: karvel ", 0), 0u) << none.err;
    // Without -into, -workers changes nothing.
    const Result single = runargs(dir, {"-workers", "3", "a.mid", "single.mid"});
    EXPECT_EQ(single.code, 0);
    EXPECT_EQ(single.err, sortednotice("a.mid") + writtennotice("single.mid"));
    EXPECT_EQ(readfile(dir / "single.mid"), song("A", 0));
    // A listing wins over the others, -into among them.
    const Result listing = runargs(dir, {"-track", "-into", "out", "a.mid"});
    EXPECT_EQ(listing.code, 0);
    EXPECT_EQ(listing.out.rfind("Track 1", 0), 0u) << listing.out;
}

// A folder of sources: good ones, a damaged one, one missing, a folder;
// an existing destination of a mode of its own.
TEST(Batch, AFolderOfSourcesWithOneDamaged) {
    ScratchDir dir;
    fs::create_directory(dir / "songs");
    fs::create_directory(dir / "songs" / "folder.mid");
    fs::create_directory(dir / "out");
    writefile(dir / "songs" / "a.mid", song("A", 0));
    writefile(dir / "songs" / "b.mid", song("B", 9));
    writefile(dir / "songs" / "bad.mid", damaged());
    writefile(dir / "songs" / "c.mid", song("C", 4));
    writefile(dir / "out" / "b.mid", PRECIOUS);
    fs::permissions(dir / "out" / "b.mid", fs::perms(0640));
    writefile(dir / "out" / "bad.mid", PRECIOUS);
    const std::vector<std::string> sources{"songs/a.mid", "songs/b.mid", "songs/bad.mid",
                                           "songs/c.mid", "songs/missing.mid", "songs/folder.mid"};
    std::vector<std::string> args{"-workers", "1", "-into", "out"};
    args.insert(args.end(), sources.begin(), sources.end());
    const Result r = runscript(dir, "umask 077 && \"$KARVEL\"" + words(args));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out,
              "songs/bad.mid: error: illegal midi command 3C\n"
              "songs/bad.mid: // error: illegal midi command 3C\n");
    EXPECT_EQ(r.err,
              "songs/a.mid: " + sortednotice("songs/a.mid") +
              "songs/b.mid: " + sortednotice("songs/b.mid") +
              "songs/bad.mid: " + sortednotice("songs/bad.mid") +
              "songs/c.mid: " + sortednotice("songs/c.mid") +
              "songs/missing.mid: could not open songs/missing.mid\n"
              "songs/folder.mid: could not open songs/folder.mid\n"
              "3 files written to out/, 3 failed: songs/bad.mid, songs/missing.mid, "
              "songs/folder.mid\n");
    // Read back: the sources are in the writer's form, so a copy that holds
    // their events is their bytes.
    EXPECT_EQ(readfile(dir / "out" / "a.mid"), song("A", 0));
    EXPECT_EQ(readfile(dir / "out" / "b.mid"), song("B", 9));
    EXPECT_EQ(readfile(dir / "out" / "c.mid"), song("C", 4));
    EXPECT_EQ(readfile(dir / "out" / "bad.mid"), PRECIOUS);
    // A replaced file keeps its mode, a new one gets the umask's.
    EXPECT_EQ(fs::status(dir / "out" / "b.mid").permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_EQ(fs::status(dir / "out" / "a.mid").permissions() & fs::perms::mask, fs::perms(0600));
    EXPECT_EQ(filenames(dir / "out"), (Lines{"a.mid", "b.mid", "bad.mid", "c.mid"}));

    // In parallel the files' lines mix, but each file's keep their order
    // and all come; the closing line is the same.
    for (const char* workers : {"2", "6"}) {
        args[1] = workers;
        const Result parallel = runargs(dir, args);
        EXPECT_EQ(parallel.code, 1) << workers;
        for (const std::string& source : sources) {
            EXPECT_EQ(linesof(parallel.out, source), linesof(r.out, source)) << source;
            EXPECT_EQ(linesof(parallel.err, source), linesof(r.err, source)) << source;
        }
        EXPECT_EQ(lines(parallel.err).back(), lines(r.err).back()) << workers;
        EXPECT_EQ(lines(parallel.err).size(), lines(r.err).size()) << workers;
        EXPECT_EQ(parallel.err.find_first_of("\r\033"), std::string::npos) << workers;
    }
}

TEST(Batch, ADestinationThatNamesADescriptorIsNoFileToWrite) {
    ScratchDir dir;
    writefile(dir / "a.mid", song("A", 0));
    writefile(dir / "b.mid", song("B", 1));
    fs::create_directory(dir / "out");
    fs::create_symlink("/dev/stdout", dir / "out" / "a.mid");
    const Result r = runargs(dir, {"-into", "out", "a.mid", "b.mid"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(linesof(r.err, "a.mid"),
              Lines{"could not create out/a.mid: it names a descriptor, not a file"});
    EXPECT_EQ(lines(r.err).back(), "1 file written to out/, 1 failed: a.mid");
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "a.mid"));
    EXPECT_EQ(readfile(dir / "out" / "b.mid"), song("B", 1));
}

// Sources of many shapes: 1 to 9 tracks, each empty, on one channel or on
// several, with names and programs; a few damaged, one no MIDI file.
std::vector<Bytes> manysources(size_t count) {
    std::mt19937 random(20261225);
    auto below = [&](uint32_t n) { return uint8_t(random() % n); };
    std::vector<Bytes> files;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t ntracks = uint16_t(1 + below(9));
        Bytes tracks = track(name("Song " + std::to_string(i)) + EOT);
        for (uint16_t t = 1; t < ntracks; ++t) {
            Bytes events;
            const uint8_t kind = below(4);
            if (kind > 0) events = events + name("Part " + std::to_string(t));
            if (kind > 1) {
                const uint8_t channel = below(16);
                events = events + program(channel, below(128));
                for (uint8_t n = below(20); n > 0; --n) events = events + note(channel, below(128));
            }
            if (kind > 2) events = events + note(below(16), 64) + control(below(16), 7, 100);
            tracks = tracks + track(events + EOT);
        }
        Bytes file = header(1, ntracks, 96) + tracks;
        if (i % 37 == 5) file.resize(file.size() - 3);   // the last track cut short
        if (i == 100) file = Bytes{'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'};
        files.push_back(file);
    }
    return files;
}

TEST(Batch, CopiesAreThoseOfSingleRunsWhateverTheWorkers) {
    ScratchDir dir;
    const std::vector<Bytes> sources = manysources(200);
    fs::create_directory(dir / "songs");
    fs::create_directory(dir / "single");
    std::vector<std::string> names;
    for (size_t i = 0; i < sources.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "songs/s%03zu.mid", i);
        names.push_back(name);
        writefile(dir / name, sources[i]);
    }
    const std::vector<std::string> options{"-order", "3", "2", "-moveempty", "-channel"};
    // The single runs, one after the other in one shell.
    std::string script = "for f in songs/*.mid; do b=${f##*/}; \"$KARVEL\"" + words(options) +
                         " \"$f\" single/$b >single/$b.out 2>single/$b.err; echo $? "
                         ">single/$b.code; done";
    ASSERT_EQ(runscript(dir, script).code, 0);
    size_t written = 0;
    for (const std::string& name : names)
        if (fs::exists(dir / "single" / fs::path(name).filename())) ++written;
    ASSERT_GT(written, 150u);
    ASSERT_LT(written, 200u);

    for (const char* workers : {"1", "8"}) {
        const std::string out = std::string("out") + workers;
        fs::create_directory(dir / out);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-workers", workers, "-into", out});
        args.insert(args.end(), names.begin(), names.end());
        const Result r = runargs(dir, args);
        EXPECT_EQ(r.code, 1) << workers;
        std::vector<std::string> failed;
        for (const std::string& name : names) {
            const std::string base = fs::path(name).filename();
            const fs::path single = dir / "single" / base;
            ASSERT_EQ(fs::exists(dir / out / base), fs::exists(single)) << name;
            if (fs::exists(single)) {
                const Bytes copy = readfile(dir / out / base);
                EXPECT_EQ(copy, readfile(single)) << name << " -workers " << workers;
                EXPECT_EQ(strictsmf::problem(copy), "") << name;
            }
            if (readtext(dir / "single" / (base + ".code")) != "0\n") failed.push_back(name);
            EXPECT_EQ(linesof(r.err, name), singlelines(readtext(dir / "single" / (base + ".err"))))
                << name << " -workers " << workers;
            EXPECT_EQ(linesof(r.out, name), lines(readtext(dir / "single" / (base + ".out"))))
                << name << " -workers " << workers;
        }
        std::string closing = std::to_string(written) + " files written to " + out + "/, " +
                              std::to_string(failed.size()) + " failed: ";
        for (size_t i = 0; i < failed.size(); ++i) closing += (i > 0 ? ", " : "") + failed[i];
        EXPECT_EQ(lines(r.err).back(), closing) << workers;
        EXPECT_EQ(filenames(dir / out).size(), written) << workers;
    }
}

// Workers that say a lot at once: every line whole and headed by its
// file's name, none lost, none waiting on another.
TEST(Batch, ManyMessagesOfSeveralFilesAtOnce) {
    ScratchDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "single");
    const std::vector<std::string> names{"n1.mid", "n2.mid", "n3.mid", "quiet.mid"};
    for (size_t i = 0; i < 3; ++i) writefile(dir / names[i], noisy(20000 + i * 1000));
    writefile(dir / "quiet.mid", song("Q", 0));
    std::vector<std::string> args{"-workers", "4", "-into", "out"};
    args.insert(args.end(), names.begin(), names.end());
    const Result r = runargs(dir, args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(lines(r.err).back(), "4 files written to out/");
    size_t headed = 0;
    for (const std::string& name : names) {
        const Result single = runkarvel(dir, {name, "single/" + name});
        EXPECT_EQ(linesof(r.err, name), singlelines(single.err)) << name;
        headed += linesof(r.err, name).size();
        EXPECT_EQ(readfile(dir / "out" / name), readfile(dir / "single" / name)) << name;
    }
    EXPECT_EQ(headed + 1, lines(r.err).size());
    EXPECT_GT(headed, 120000u);
}

// ---------------------------------------------------------------------------
// On a terminal
// ---------------------------------------------------------------------------

// Runs karvel with its standard error on a pseudo-terminal of the given
// width and its standard output into the file .stdout; returns the bytes
// the terminal received.
std::string onterminal(const ScratchDir& dir, const std::vector<std::string>& args,
                       unsigned short columns) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
    const std::string slave = ptsname(master);
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = 24;
    ioctl(master, TIOCSWINSZ, &size);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int terminal = open(slave.c_str(), O_RDWR);
        if (terminal < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(out, 1);
        dup2(terminal, 2);
        for (int fd = 3; fd < 256; ++fd) close(fd);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
        std::vector<char*> argv{const_cast<char*>(KARVEL_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KARVEL_EXE, argv.data());
        _exit(127);
    }
    std::string received;
    char block[4096];
    // The terminal's last holder has closed it when reading fails.
    for (ssize_t got; (got = read(master, block, sizeof block)) > 0 || (got < 0 && errno == EINTR);)
        if (got > 0) received.append(block, size_t(got));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    return received;
}

// The lines a terminal shows after the bytes: a carriage return goes to
// the line's start, ESC [ K clears from there to its end.
Lines screen(const std::string& bytes) {
    Lines shown{""};
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string& line = shown.back();
        if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes[i] == '\n') {
            shown.emplace_back();
            column = 0;
        } else if (bytes.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size()) line[column] = bytes[i];
            else line += bytes[i];
            ++column;
        }
    }
    if (shown.back().empty()) shown.pop_back();
    return shown;
}

// What the progress line showed each time it was drawn.
Lines drawings(const std::string& bytes) {
    Lines drawn;
    for (size_t at = 0; (at = bytes.find("\r\033[K", at)) != std::string::npos;) {
        at += 4;
        const size_t end = bytes.find_first_of("\r\n", at);
        const std::string text = bytes.substr(at, end == std::string::npos ? end : end - at);
        if (!text.empty() && text[0] == '[') drawn.push_back(text);
    }
    return drawn;
}

TEST(Batch, OnATerminalOneProgressLineIsRedrawnAndRemoved) {
    ScratchDir dir;
    fs::create_directory(dir / "out");
    const std::vector<std::string> names{"a.mid", "bad.mid", "c.mid"};
    writefile(dir / "a.mid", song("A", 0));
    writefile(dir / "bad.mid", damaged());
    writefile(dir / "c.mid", song("C", 2));
    const std::string received =
        onterminal(dir, {"-workers", "1", "-into", "out", "a.mid", "bad.mid", "c.mid"}, 80);
    EXPECT_EQ(screen(received),
              (Lines{"a.mid: " + sortedline("a.mid"), "bad.mid: " + sortedline("bad.mid"),
                     "c.mid: " + sortedline("c.mid"),
                     "2 files written to out/, 1 failed: bad.mid"}))
        << received;
    const Lines drawn = drawings(received);
    ASSERT_FALSE(drawn.empty()) << received;
    EXPECT_EQ(drawn.front(), "[0/3] a.mid");
    for (const std::string& text : drawn)
        EXPECT_TRUE(text == "[0/3] a.mid" || text == "[1/3] a.mid" || text == "[2/3] bad.mid" ||
                    text == "[3/3] c.mid")
            << text;
    // Standard output is no terminal: its lines come as they are.
    EXPECT_EQ(readtext(dir / ".stdout"),
              "bad.mid: error: illegal midi command 3C\nbad.mid: // error: illegal midi command 3C\n");
}

TEST(Batch, TheProgressLineNeverPassesTheTerminalsWidth) {
    ScratchDir dir;
    fs::create_directory(dir / "out");
    // A name of three-byte characters, cut at a character's start.
    const std::string longname = "\xE2\x99\xAA\xE2\x99\xAA\xE2\x99\xAA-a-very-long-song-name.mid";
    writefile(dir / longname, song("L", 0));
    writefile(dir / "b.mid", song("B", 1));
    const std::string received = onterminal(dir, {"-workers", "1", "-into", "out", longname, "b.mid"}, 12);
    const Lines drawn = drawings(received);
    ASSERT_FALSE(drawn.empty()) << received;
    EXPECT_EQ(drawn.front(), "[0/2] \xE2\x99\xAA");
    for (const std::string& text : drawn) EXPECT_LE(text.size(), 11u) << text;
    EXPECT_EQ(screen(received).back(), "2 files written to out/");
}

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

const Bytes& large() {
    static const Bytes file = largefile(2000000);
    return file;
}

// The processes whose parent is pid.
std::vector<pid_t> childrenof(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string number = entry.path().filename().string();
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while it is looked at: its file then reads as
        // nothing, or fails.
        std::string stat;
        try {
            stat = readtext(entry.path() / "stat");
        } catch (const std::exception&) {
            continue;
        }
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid) children.push_back(pid_t(std::stoi(number)));
    }
    return children;
}

// Whether the process holds a file open whose path contains part.
bool holds(pid_t pid, const std::string& part) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.find(part) != std::string::npos) return true;
    }
    return false;
}

// Polls the folder until a temporary file shows up in it, for about ten
// seconds at most.
bool temporaryappears(const fs::path& folder) {
    for (int i = 0; i < 10000; ++i) {
        for (const std::string& name : filenames(folder))
            if (name[0] == '.') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(Batch, ASignalEndsEveryCopyAndLeavesNoTemporaryFile) {
    const Lines names{"a.mid", "b.mid", "c.mid", "d.mid", "e.mid"};
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ScratchDir dir;
        fs::create_directory(dir / "out");
        for (const std::string& name : names) {
            writefile(dir / name, large());
            writefile(dir / "out" / name, PRECIOUS);
        }
        std::vector<std::string> args{"-workers", "3", "-into", "out"};
        args.insert(args.end(), names.begin(), names.end());
        process::Child child(dir.path(), args, -1, -1, dir / ".stderr");
        ASSERT_TRUE(temporaryappears(dir / "out")) << strsignal(sig);
        const std::vector<pid_t> workers = childrenof(child.pid());
        EXPECT_EQ(workers.size(), 3u) << strsignal(sig);
        ASSERT_EQ(kill(child.pid(), sig), 0);
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << status;
        // Its workers have ended before it did.
        for (const pid_t worker : workers) {
            EXPECT_EQ(kill(worker, 0), -1) << strsignal(sig);
            EXPECT_EQ(errno, ESRCH) << strsignal(sig);
        }
        EXPECT_EQ(filenames(dir / "out"), names) << strsignal(sig);
        for (const std::string& name : names) {
            const Bytes now = readfile(dir / "out" / name);
            EXPECT_TRUE(now == PRECIOUS || now == large()) << name << " " << strsignal(sig);
        }
    }
}

// As a terminal's interrupt reaches them: the run and its workers at once,
// all of one process group.
TEST(Batch, AnInterruptOfTheWholeProcessGroup) {
    ScratchDir dir;
    fs::create_directory(dir / "out");
    const Lines names{"a.mid", "b.mid", "c.mid", "d.mid"};
    for (const std::string& name : names) {
        writefile(dir / name, large());
        writefile(dir / "out" / name, PRECIOUS);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        for (const int fd : {0, 1, 2}) dup2(null, fd);
        for (int fd = 3; fd < 256; ++fd) close(fd);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
        execl(KARVEL_EXE, KARVEL_EXE, "-workers", "2", "-into", "out", "a.mid", "b.mid", "c.mid",
              "d.mid", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);   // either side may come first
    ASSERT_TRUE(temporaryappears(dir / "out"));
    const std::vector<pid_t> workers = childrenof(pid);
    ASSERT_EQ(kill(-pid, SIGINT), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    for (const pid_t worker : workers) EXPECT_NE(kill(worker, 0), 0);
    EXPECT_EQ(filenames(dir / "out"), names);
    for (const std::string& name : names) {
        const Bytes now = readfile(dir / "out" / name);
        EXPECT_TRUE(now == PRECIOUS || now == large()) << name;
    }
}

// A worker that a signal reaches once its copy is in place (renamed, or
// written into a file of several names) tells the run first: its file is
// counted as written, as it is. Once it was "ended by signal 15" and
// failed, with the complete copy in place.
TEST(Batch, ASignalToAWorkerAfterItsCopyIsInPlaceCountsTheCopy) {
    // Large enough that the worker is seen before the run ends.
    const Bytes source = largefile(300000);
    for (const bool links : {false, true}) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::string shown = std::to_string(links) + "/" + std::to_string(attempt);
            ScratchDir dir;
            fs::create_directory(dir / "out");
            writefile(dir / "a.mid", source);
            writefile(dir / "out" / "a.mid", PRECIOUS);
            if (links) fs::create_hard_link(dir / "out" / "a.mid", dir / "link.mid");
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, (dir / "out").c_str(),
                                        links ? IN_MODIFY : IN_MOVED_TO),
                      0);
            process::Child child(dir.path(), {"-workers", "1", "-into", "out", "a.mid"}, -1, -1,
                                 dir / ".stderr");
            pid_t worker = 0;
            const std::string children = "/proc/" + std::to_string(child.pid()) + "/task/" +
                                         std::to_string(child.pid()) + "/children";
            for (int i = 0; i < 100000 && worker == 0; ++i) {
                std::istringstream(readtext(children)) >> worker;
                if (worker == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            ASSERT_NE(worker, 0) << shown;
            ASSERT_TRUE(process::waitforchange(watch, "a.mid")) << shown;
            kill(worker, SIGTERM);
            const int status = child.wait();
            close(watch);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown << " " << status;
            EXPECT_EQ(readfile(dir / "out" / "a.mid"), source) << shown;
            EXPECT_EQ(lines(readtext(dir / ".stderr")),
                      (Lines{"a.mid: " + sortedline("a.mid"), "1 file written to out/"}))
                << shown;
        }
    }
}

TEST(Batch, AWorkerThatIsKilledFailsItsFileAlone) {
    ScratchDir dir;
    fs::create_directory(dir / "out");
    const Lines names{"a.mid", "b.mid", "c.mid"};
    for (const std::string& name : names) writefile(dir / name, large());
    std::vector<std::string> args{"-workers", "3", "-into", "out"};
    args.insert(args.end(), names.begin(), names.end());
    process::Child child(dir.path(), args, -1, -1, dir / ".stderr");
    ASSERT_TRUE(temporaryappears(dir / "out"));
    // One that is writing its copy.
    pid_t writing = 0;
    for (int i = 0; i < 10000 && writing == 0; ++i) {
        for (const pid_t worker : childrenof(child.pid()))
            if (holds(worker, "/out/.")) writing = worker;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(writing, 0);
    ASSERT_EQ(kill(writing, SIGKILL), 0);
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const Lines said = lines(readtext(dir / ".stderr"));
    std::string killed;
    for (const std::string& name : names)
        if (linesof(readtext(dir / ".stderr"), name) == Lines{"ended by signal 9: killed"})
            killed = name;
    ASSERT_NE(killed, "") << readtext(dir / ".stderr");
    EXPECT_EQ(said.back(), "2 files written to out/, 1 failed: " + killed);
    for (const std::string& name : names) {
        if (name == killed) continue;
        EXPECT_EQ(readfile(dir / "out" / name), large()) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / killed));
}

}  // namespace
