// The destination: never the source, replaced only by a complete copy,
// and a failed write is a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "midibytes.h"

namespace {

using namespace midibytes;
namespace fs = std::filesystem;

const std::string WRITTEN = "output written to out.mid\n";
const std::string SORTED = "Tracks of in.mid are already sorted. Building a safe copy.\n";

Bytes source() {
    return header(1, 2, 96) + track(name("Tempo") + eot()) + track(note(0, 60) + eot());
}

// A source whose second track is damaged: the copy fails after track 1.
Bytes damaged() {
    return header(1, 2, 96) + track(name("Tempo") + eot()) + track(Bytes{0x00, 0x3C, 0x40});
}

const Bytes PRECIOUS{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};

fs::perms mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

TEST(Destination, TheSourceUnderAnotherNameIsRefused) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    fs::create_symlink("in.mid", dir / "link.mid");
    fs::create_hard_link(dir / "in.mid", dir / "hard.mid");
    fs::create_directory(dir / "sub");
    fs::create_symlink("../in.mid", dir / "sub" / "up.mid");
    for (const std::string& other :
         {std::string("./in.mid"), std::string("link.mid"), std::string("hard.mid"),
          std::string("sub/../in.mid"), std::string("sub/up.mid"), (dir / "in.mid").string()}) {
        for (const auto& [src, dst] : {std::pair{std::string("in.mid"), other},
                                       std::pair{other, std::string("in.mid")}}) {
            const Result r = runkarvel(dir, {src, dst});
            EXPECT_EQ(r.code, 1) << src << " " << dst;
            EXPECT_EQ(r.err, "cannot sort midi to same file\n") << src << " " << dst;
        }
    }
    EXPECT_EQ(readfile(dir / "in.mid"), source());
    EXPECT_TRUE(fs::is_symlink(dir / "link.mid"));
}

TEST(Destination, AFailedCopyLeavesAnExistingDestinationAndNoTemporaryFile) {
    ScratchDir dir;
    writefile(dir / "in.mid", damaged());
    writefile(dir / "out.mid", PRECIOUS);
    const Result r = runkarvel(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "error: illegal midi command 3C\n// error: illegal midi command 3C\n");
    EXPECT_EQ(r.err, SORTED);
    EXPECT_EQ(readfile(dir / "out.mid"), PRECIOUS);
    EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"in.mid", "out.mid"}));
}

TEST(Destination, AReplacedFileKeepsItsModeAndANewOneGetsTheUmasks) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    writefile(dir / "out.mid", PRECIOUS);
    fs::permissions(dir / "out.mid", fs::perms(0640));
    const Result replaced = runkarvel(dir, {"in.mid", "out.mid"}, "umask 077 &&");
    EXPECT_EQ(replaced.code, 0);
    EXPECT_EQ(replaced.err, SORTED + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), source());
    EXPECT_EQ(mode(dir / "out.mid"), fs::perms(0640));

    for (const auto& [umask, expected] : {std::pair{"022", 0644}, std::pair{"027", 0640}}) {
        fs::remove(dir / "new.mid");
        const Result r = runkarvel(dir, {"in.mid", "new.mid"}, std::string("umask ") + umask + " &&");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(mode(dir / "new.mid"), fs::perms(expected)) << umask;
    }
    EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"in.mid", "new.mid", "out.mid"}));
}

TEST(Destination, ASymbolicLinkStaysALinkAndItsTargetReceivesTheCopy) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    fs::create_directory(dir / "store");
    writefile(dir / "store" / "real.mid", PRECIOUS);
    fs::create_symlink("store/real.mid", dir / "out.mid");
    fs::create_symlink("out.mid", dir / "chain.mid");
    fs::create_symlink("store/absent.mid", dir / "dangling.mid");

    for (const std::string name : {"out.mid", "chain.mid"}) {
        writefile(dir / "store" / "real.mid", PRECIOUS);
        const Result r = runkarvel(dir, {"in.mid", name});
        EXPECT_EQ(r.code, 0) << name;
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(readfile(dir / "store" / "real.mid"), source()) << name;
    }
    const Result dangling = runkarvel(dir, {"in.mid", "dangling.mid"});
    EXPECT_EQ(dangling.code, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.mid"));
    EXPECT_EQ(readfile(dir / "store" / "absent.mid"), source());
    EXPECT_EQ(filenames(dir / "store"), (std::vector<std::string>{"absent.mid", "real.mid"}));

    // A loop of links cannot be written.
    fs::create_symlink("loop2.mid", dir / "loop1.mid");
    fs::create_symlink("loop1.mid", dir / "loop2.mid");
    const Result loop = runkarvel(dir, {"in.mid", "loop1.mid"});
    EXPECT_EQ(loop.code, 1);
    EXPECT_EQ(loop.err, SORTED + "could not create loop1.mid\n");
}

TEST(Destination, WhatIsNoRegularFileIsWrittenDirectly) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    const Result devnull = runkarvel(dir, {"in.mid", "/dev/null"});
    EXPECT_EQ(devnull.code, 0);
    EXPECT_EQ(devnull.err, SORTED + "output written to /dev/null\n");

    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const Result piped =
        runkarvel(dir, {"in.mid", "pipe"}, "{ cat pipe > piped.mid & } &&");
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(piped.err, SORTED + "output written to pipe\n");
    // The reader of the pipe ends soon after the writer closed it.
    for (int i = 0; i < 100 && readfile(dir / "piped.mid").size() < source().size(); ++i)
        usleep(10000);
    EXPECT_EQ(readfile(dir / "piped.mid"), source());
}

TEST(Destination, AWriteFailureIsAFailure) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    const Result full = runkarvel(dir, {"in.mid", "/dev/full"});
    EXPECT_EQ(full.code, 1);
    EXPECT_NE(full.err.find("midi write error: write error (maybe disk full)\n"), std::string::npos);
    EXPECT_EQ(full.err.find("output written"), std::string::npos);
    EXPECT_EQ(full.err.find(SORTED), 0u);
}

TEST(Destination, ADestinationThatCannotBeCreatedIsNamed) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    fs::create_directory(dir / "folder");
    for (const std::string name : {"absent/out.mid", "in.mid/out.mid", "folder"}) {
        const Result r = runkarvel(dir, {"in.mid", name});
        EXPECT_EQ(r.code, 1) << name;
        EXPECT_EQ(r.err, SORTED + "could not create " + name + "\n") << name;
    }
    EXPECT_EQ(filenames(dir / "folder"), std::vector<std::string>{});
}

TEST(Destination, AnUnwritableFolderLeavesItsFileAlone) {
    // Permissions do not bind the superuser: run as nobody then.
    const std::string asuser =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    // The build may lie in a folder that user cannot enter.
    if (!asuser.empty() &&
        std::system((asuser + " test -x " + shellquote(KARVEL_EXE)).c_str()) != 0)
        GTEST_SKIP() << "karvel cannot be run as nobody from this folder";
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    writefile(dir / "in.mid", source());
    fs::create_directory(dir / "locked");
    writefile(dir / "locked" / "out.mid", PRECIOUS);
    fs::permissions(dir / "locked", fs::perms(0555));
    const Result r = runkarvel(dir, {"in.mid", "locked/out.mid"}, asuser);
    fs::permissions(dir / "locked", fs::perms(0755));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, SORTED + "could not create locked/out.mid\n");
    EXPECT_EQ(readfile(dir / "locked" / "out.mid"), PRECIOUS);
}

}  // namespace
