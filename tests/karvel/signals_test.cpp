// A run that a signal or a vanished reader ends leaves no file behind, and
// an existing destination as it was.
#include <gtest/gtest.h>

#include "run.h"
#include "process.h"

namespace {

using namespace smf;
namespace fs = std::filesystem;

// Stands in out.mid before a run, so a destination that was truncated, replaced or removed shows
// up in a byte comparison.
const Bytes PRECIOUS{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};

// Large enough that the copy is still under way when the test sees it.
const Bytes& large() {
    // Built on the first call and then shared, so calls to large() in one expression give
    // iterators into the same object.
    static const Bytes file = largefile(2000000);
    return file;
}

TEST(Signals, EndACopyAndRemoveItsTemporaryFile) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        writefile(dir / "in.mid", large());
        writefile(dir / "out.mid", PRECIOUS);
        process::Child child(dir.path(), {"in.mid", "out.mid"}, -1, -1, dir / ".stderr");
        // Polls the child's open descriptors. An empty result means that the child has ended or
        // that the wait ran out, and the assertion then stops the test before a signal goes to a
        // pid that may already be reaped.
        const std::string temp = child.openfile("/.out.mid.");
        ASSERT_NE(temp, "") << strsignal(sig);
        ASSERT_EQ(kill(child.pid(), sig), 0);
        const int status = child.wait();
        // The raw status must show death by the signal itself; a handler that cleaned up and
        // called exit(130) would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
        EXPECT_FALSE(fs::exists(temp)) << strsignal(sig);
        EXPECT_EQ(readfile(dir / "out.mid"), PRECIOUS) << strsignal(sig);
        // The child's standard error was sent into the same folder, so it has to go before the
        // listing is compared.
        fs::remove(dir / ".stderr");
        EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"in.mid", "out.mid"}));
    }
}

TEST(Signals, EndTheSpoolOfASource) {
    ScratchDir dir;
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    // Part of a file, and the writer stays open: karvel waits for the rest.
    const Bytes& source = large();
    ASSERT_GT(source.size(), 60000u);
    // Nobody reads the pipe yet, so the part must fit its buffer (65536 bytes by default on Linux)
    // or this write would block forever.
    ASSERT_EQ(write(feed[1], source.data(), 60000), 60000);
    process::Child child(dir.path(), {"-track", "-"}, feed[0], -1, dir / ".stderr");
    close(feed[0]);
    const std::string spool = child.openspool();
    ASSERT_NE(spool, "");
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    const int status = child.wait();
    // Closed only after the wait: an earlier close would give karvel an end of input.
    close(feed[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(fs::exists(spool));
}

TEST(Signals, AReaderThatStopsEarlyIsABrokenPipe) {
    ScratchDir dir;
    writefile(dir / "in.mid", large());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    process::Child child(dir.path(), {"in.mid", "-"}, -1, out[1], dir / ".stderr");
    // With this copy of the write end left open, the read loop below would hang instead of seeing
    // 0 if karvel ended early.
    close(out[1]);
    // The spool stays open until the copy has been sent.
    const std::string spool = child.openspool();
    ASSERT_NE(spool, "");
    char head[100];
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = read(out[0], head + got, sizeof head - got);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    // The child closed its inherited copy of this end, so no reader is left and karvel's next
    // write fails.
    close(out[0]);
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(readtext(dir / ".stderr"),
              SORTED + "could not write standard output: broken pipe\n");
    EXPECT_FALSE(fs::exists(spool));
    EXPECT_EQ(Bytes(head, head + sizeof head), Bytes(large().begin(), large().begin() + 100));

    // The same through the shell.
    const Result r = runscript(dir, "{ \"$KARVEL\" in.mid -; echo $? > code; } | head -c 100 > head");
    // The shell reports the status of head for the pipeline, so karvel's own is saved from inside
    // the braces.
    EXPECT_EQ(readtext(dir / "code"), "1\n");
    EXPECT_EQ(readfile(dir / "head"), Bytes(large().begin(), large().begin() + 100));
    EXPECT_NE(r.err.find("could not write standard output: broken pipe\n"), std::string::npos);
}

TEST(RunningCopy, TheTemporaryFileIsNoMoreOpenThanTheDestination) {
    ScratchDir dir;
    writefile(dir / "in.mid", large());
    writefile(dir / "out.mid", PRECIOUS);
    fs::permissions(dir / "out.mid", fs::perms(0600));
    process::Child child(dir.path(), {"in.mid", "out.mid"}, -1, -1, dir / ".stderr");
    const std::string temp = child.openfile("/.out.mid.");
    ASSERT_NE(temp, "");
    // Masks the group and other bits: 0600 leaves none, while 0644 would leave 044.
    EXPECT_EQ(fs::status(temp).permissions() & fs::perms(077), fs::perms::none);
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(fs::status(dir / "out.mid").permissions() & fs::perms::mask, fs::perms(0600));
    EXPECT_EQ(readfile(dir / "out.mid"), large());
}

}  // namespace
