// Faults around a run: a full disk, a kill, a second run, a source replaced
// meanwhile. Whatever happens, the destination holds its old content or the
// complete copy, the exit status tells which, and nothing is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "process.h"
#include "run.h"

namespace {

using namespace smf;
namespace fs = std::filesystem;

// One track of n notes on channel 0 and as many on channel 1: -split
// divides it, and the copy is about 8 * 2n bytes.
Bytes twochannels(size_t n, uint8_t base = 40) {
    Bytes events;
    for (size_t i = 0; i < n; ++i)
        for (const uint8_t channel : {0, 1}) {
            const Bytes one = note(channel, uint8_t(base + i % 40));
            events.insert(events.end(), one.begin(), one.end());
        }
    return header(1, 2, 96) + track(name("Tempo") + EOT) + track(events + EOT);
}

// Mounts a tmpfs of the given size on dir; false where none can be mounted.
bool mounttmpfs(const fs::path& dir, const std::string& size) {
    fs::create_directories(dir);
    return std::system(("mount -t tmpfs -o size=" + size + " tmpfs " + shellquote(dir.string()) +
                        " 2>/dev/null")
                           .c_str()) == 0;
}

void unmount(const fs::path& dir) { std::system(("umount " + shellquote(dir.string())).c_str()); }

// The hidden temporary files in a folder.
std::vector<std::string> hidden(const fs::path& dir) {
    std::vector<std::string> names;
    for (const std::string& n : filenames(dir))
        if (!n.empty() && n[0] == '.') names.push_back(n);
    return names;
}

TEST(Faults, AFullDiskLeavesADestinationOfSeveralNamesAsItWas) {
    ScratchDir dir;
    writefile(dir / "in.mid", largefile(75000));   // a copy of about 600 KB
    if (!mounttmpfs(dir / "small", "1m")) GTEST_SKIP() << "no tmpfs can be mounted here";
    // 112 KB with two names: room for the temporary copy, not for both.
    const Bytes old = largefile(14000);
    writefile(dir / "small/out.mid", old);
    fs::create_hard_link(dir / "small/out.mid", dir / "small/link.mid");
    const Result r = runkarvel(dir, {"in.mid", "small/out.mid"});
    const Bytes after = readfile(dir / "small/out.mid");
    const std::vector<std::string> left = hidden(dir / "small");
    unmount(dir / "small");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, SORTED + "could not write small/out.mid: no space left on device\n");
    EXPECT_EQ(after, old);
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST(Faults, TheSourceIsReadAsItWasWhenTheRunOpenedIt) {
    ScratchDir dir;
    // Two sources of one shape and other notes: a copy that mixes them
    // differs from both.
    writefile(dir / "first.mid", twochannels(300000));
    writefile(dir / "second.mid", twochannels(150000, 60));
    for (const char* option : {"-split", "-flatten", "-channel"}) {
        fs::copy_file(dir / "first.mid", dir / "in.mid", fs::copy_options::overwrite_existing);
        ASSERT_EQ(runkarvel(dir, {option, "in.mid", "expected.mid"}).code, 0);
        process::Child child(dir.path(), {option, "in.mid", "out.mid"}, -1, -1, dir / ".stderr");
        // While the run reads it, another file takes the source's name.
        ASSERT_NE(child.openfile("/in.mid"), "") << option;
        fs::copy_file(dir / "second.mid", dir / "next.mid", fs::copy_options::overwrite_existing);
        fs::rename(dir / "next.mid", dir / "in.mid");
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option << " " << status
                                                                    << readtext(dir / ".stderr");
        EXPECT_EQ(readfile(dir / "out.mid"), readfile(dir / "expected.mid")) << option;
        fs::remove(dir / "out.mid");
        fs::remove(dir / "expected.mid");
    }
}

TEST(Faults, TwoRunsWritingOneFileOfSeveralNamesGiveOneOfTheirCopies) {
    ScratchDir dir;
    // Of two sizes: a write that begins later truncates the other's copy.
    const Bytes sources[] = {twochannels(200000), twochannels(150000, 60)};
    writefile(dir / "a.mid", sources[0]);
    writefile(dir / "b.mid", sources[1]);
    ASSERT_EQ(runkarvel(dir, {"a.mid", "a-copy.mid"}).code, 0);
    ASSERT_EQ(runkarvel(dir, {"b.mid", "b-copy.mid"}).code, 0);
    const Bytes a = readfile(dir / "a-copy.mid"), b = readfile(dir / "b-copy.mid");
    for (int attempt = 0; attempt < 10; ++attempt) {
        writefile(dir / "out.mid", Bytes{'o', 'l', 'd'});
        fs::remove(dir / "link.mid");
        fs::create_hard_link(dir / "out.mid", dir / "link.mid");
        // Both sources come through pipes that end at once: the two runs
        // go in step, and write into the destination at the same time.
        int feeds[2][2];
        ASSERT_EQ(pipe(feeds[0]), 0);
        ASSERT_EQ(pipe(feeds[1]), 0);
        process::Child first(dir.path(), {"-", "out.mid"}, feeds[0][0], -1, dir / ".stderr-a");
        process::Child second(dir.path(), {"-", "out.mid"}, feeds[1][0], -1, dir / ".stderr-b");
        close(feeds[0][0]);
        close(feeds[1][0]);
        std::thread feeders[2];
        for (int k = 0; k < 2; ++k)
            feeders[k] = std::thread([&, k] {
                const size_t last = sources[k].size() - 1;
                for (size_t done = 0; done < last;) {
                    const ssize_t n = write(feeds[k][1], sources[k].data() + done, last - done);
                    if (n <= 0) break;
                    done += size_t(n);
                }
            });
        for (std::thread& t : feeders) t.join();
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(write(feeds[k][1], &sources[k].back(), 1), 1);
            close(feeds[k][1]);
        }
        EXPECT_EQ(first.wait(), 0) << attempt;
        EXPECT_EQ(second.wait(), 0) << attempt;
        const Bytes got = readfile(dir / "link.mid");
        EXPECT_TRUE(got == a || got == b) << attempt << ": " << got.size() << " bytes";
    }
}

// A regular file above the largest a position reaches, and a source of
// that size that never ends, fail alike.
TEST(Faults, ASourceThatNeverEndsStopsAtTheSizeLimit) {
    ScratchDir dir;
    {
        FILE* f = std::fopen((dir / "huge.mid").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), off_t{1} << 31), 0);
        std::fclose(f);
    }
    const Result regular = runkarvel(dir, {"-track", "huge.mid"});
    ASSERT_EQ(regular.code, 1);
    ASSERT_NE(regular.out + regular.err, "");
    const Result endless = runkarvel(dir, {"-track", "/dev/zero"});
    EXPECT_EQ(endless.code, 1);
    EXPECT_EQ(endless.out, regular.out);
    EXPECT_EQ(endless.err, regular.err);
    const Result copy = runkarvel(dir, {"-", "out.mid"}, "", "</dev/zero");
    EXPECT_EQ(copy.code, 1);
    EXPECT_EQ(copy.out, regular.out);
    EXPECT_EQ(copy.err, regular.err);
    EXPECT_FALSE(fs::exists(dir / "out.mid"));
}

TEST(Faults, NothingButOneTemporaryFileBesideTheDestinationSurvivesAKill) {
    ScratchDir dir;
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    // Part of a file, and the writer stays open: karvel waits for the rest.
    const Bytes source = largefile(100000);
    ASSERT_EQ(write(feed[1], source.data(), 60000), 60000);
    process::Child child(dir.path(), {"-", "out.mid"}, feed[0], -1, dir / ".stderr");
    close(feed[0]);
    const std::string spool = child.openspool();
    ASSERT_NE(spool, "");
    ASSERT_EQ(kill(child.pid(), SIGKILL), 0);
    child.wait();
    close(feed[1]);
    EXPECT_FALSE(fs::exists(spool)) << spool;
}

// Once the copy goes in place, a signal waits until the run has said so;
// then the run ends as the signal asks. The signal is sent as soon as the
// destination changes: by its rename, or by the first write into a file of
// several names.
TEST(Faults, ASignalAfterTheCopyIsInPlaceWaitsForTheLastLine) {
    const Bytes source = header(1, 3, 96) + track(name("Tempo") + EOT) +
                         track(note(1, 60) + EOT) + track(note(0, 62) + EOT);
    const Bytes expected = header(1, 3, 96) + track(name("Tempo") + EOT) +
                           track(note(0, 62) + EOT) + track(note(1, 60) + EOT);
    const Bytes old{'o', 'l', 'd'};
    for (const bool links : {false, true}) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            ScratchDir dir;
            writefile(dir / "in.mid", source);
            writefile(dir / "out.mid", old);
            if (links) fs::create_hard_link(dir / "out.mid", dir / "link.mid");
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(),
                                        links ? IN_MODIFY : IN_MOVED_TO),
                      0);
            process::Child child(dir.path(), {"-order", "1", "3", "2", "in.mid", "out.mid"}, -1,
                                 -1, dir / ".stderr");
            ASSERT_TRUE(process::waitforchange(watch, "out.mid")) << links;
            kill(child.pid(), SIGTERM);
            const int status = child.wait();
            close(watch);
            const std::string err = readtext(dir / ".stderr");
            const std::string shown = std::to_string(links) + "/" + std::to_string(attempt);
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << shown << " " << status;
            EXPECT_EQ(readfile(dir / "out.mid"), expected) << shown;
            EXPECT_EQ(err, WRITTEN) << shown;
        }
    }
}

// The start of a script that runs karvel with /tmp, in a mount namespace
// of its own, a small tmpfs mounted again with the options given ("ro":
// read-only). Where the build lies in /tmp, the new /tmp would hide the
// program and its libraries: their top folder is bound back in from the
// old /tmp, which stays reachable from the test's folder (the working one).
std::string withtmpfs(const std::string& options) {
    return "unshare -m sh -c 'top=; case $0 in /tmp/*) top=${0#/tmp/}; top=${top%%/*} ;; esac; "
           "mkdir -p .oldtmp && mount --bind /tmp .oldtmp && "
           "mount -t tmpfs -o size=64k tmpfs /tmp && "
           "{ [ -z \"$top\" ] || { mkdir \"/tmp/$top\" && "
           "mount --bind \".oldtmp/$top\" \"/tmp/$top\"; }; } && "
           "mount -o remount," + options + " /tmp && exec \"$0\" \"$@\"' \"$KARVEL\"";
}

bool tmpfscanbemounted(const ScratchDir& dir) {
    return runscript(dir, "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp'").code == 0;
}

// A full folder for temporary files.
TEST(Faults, OneFailureIsOneLineWithTheSystemsReason) {
    ScratchDir dir;
    writefile(dir / "in.mid", twochannels(100000));
    if (!tmpfscanbemounted(dir))
        GTEST_SKIP() << "no tmpfs can be mounted on /tmp in a namespace of its own here";
    const Result r = runscript(dir, withtmpfs("size=64k") + " -split in.mid out.mid");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "midi write error: write error (no space left on device)\n");
    EXPECT_FALSE(fs::exists(dir / "out.mid"));
}

// A part that -split cannot keep aside is named with the system's reason:
// once the line gave none.
TEST(Faults, APartThatCannotBeKeptAsideIsNamedWithTheReason) {
    ScratchDir dir;
    writefile(dir / "in.mid", twochannels(10));
    if (!tmpfscanbemounted(dir))
        GTEST_SKIP() << "no tmpfs can be mounted on /tmp in a namespace of its own here";
    const Result r = runscript(dir, withtmpfs("ro") + " -split in.mid out.mid");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "could not create a temporary file for track 3: read-only file system\n");
    EXPECT_FALSE(fs::exists(dir / "out.mid"));
}

// A damaged track that the copy leaves out does not spoil it: the copy is
// made and the run says what it left.
TEST(Faults, AScanErrorInATrackLeftOutIsNamedAndTheCopyStands) {
    ScratchDir dir;
    const Bytes damaged = header(1, 3, 96) + track(name("Tempo") + EOT) +
                          track(note(0, 60) + EOT) + Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0, 0x90};
    const Bytes expected = header(1, 2, 96) + track(name("Tempo") + EOT) + track(note(0, 60) + EOT);
    writefile(dir / "in.mid", damaged);
    for (const std::initializer_list<std::string> args :
         {std::initializer_list<std::string>{"-remove", "3", "in.mid", "out.mid"},
          std::initializer_list<std::string>{"-keep", "1", "2", "in.mid", "out.mid"}}) {
        const Result r = runkarvel(dir, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "error: unexpected end of file\n");
        EXPECT_EQ(r.err, "the damaged track of in.mid was left out of the copy\n" + WRITTEN);
        EXPECT_EQ(readfile(dir / "out.mid"), expected);
        fs::remove(dir / "out.mid");
    }
    // On one stream the error comes first, where the scan met it: once it
    // came after "output written", as if the copy had failed after all.
    for (const std::string option : {"-remove 3", "-split -remove 3", "-flatten -keep 2"}) {
        const Result r = runscript(dir, "\"$KARVEL\" " + option + " in.mid out.mid 2>&1");
        EXPECT_EQ(r.out.substr(0, 30), "error: unexpected end of file\n") << option << r.out;
        EXPECT_TRUE(r.out.ends_with("the damaged track of in.mid was left out of the copy\n" +
                                    WRITTEN))
            << option << r.out;
        fs::remove(dir / "out.mid");
    }
}

}  // namespace
