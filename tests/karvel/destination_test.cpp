// The destination: never the source, replaced only by a complete copy,
// and a failed write is a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "run.h"

namespace {

using namespace smf;
namespace fs = std::filesystem;


// Runs the built executable against scratch folders and checks what becomes of the destination and
// its surroundings. Small sources and a marker content are set up first, then the exit code, the
// exact messages, the bytes and the folder's file names are compared. A run that succeeds must
// leave the source's bytes at the destination; one that fails must keep the earlier content and
// add no file. Cases that depend on permissions run as an ordinary user, and those the system
// cannot provide are skipped.
Bytes source() {
    // The tracks are already in sorted order, so a run without options prints SORTED and its copy
    // equals these bytes.
    return header(1, 2, 96) + track(name("Tempo") + EOT) + track(note(0, 60) + EOT);
}

// A source whose second track is damaged: the copy fails after track 1.
Bytes damaged() {
    // The second track has delta time 0 and then 3C, a data byte, as its high bit is clear. No
    // status byte comes before it in the track, so there is no running status to continue and the
    // reader reports 3C as an illegal command.
    return header(1, 2, 96) + track(name("Tempo") + EOT) + track(Bytes{0x00, 0x3C, 0x40});
}

// Content that no copy can produce: finding it after a run proves that the destination was left
// alone, finding source() proves that it was replaced.
const Bytes PRECIOUS{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};

// Follows symbolic links, so it tells the mode of the target. The mask keeps the set-id and sticky
// bits: 06755 does not compare equal to 0755.
fs::perms mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

// Permissions do not bind the superuser: as root, run as nobody. Empty
// when that user cannot reach the build.
std::optional<std::string> ordinaryuser() {
    // An empty prefix means that the tests already run as an ordinary user; callers skip only on
    // nullopt. Clearing the groups keeps root's supplementary groups from granting access.
    const std::string asuser =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    // The probe runs under the same prefix as the later tests, so it also fails where setpriv is
    // missing or a folder above the executable is closed to that user.
    if (!asuser.empty() &&
        std::system((asuser + " test -x " + shellquote(KARVEL_EXE)).c_str()) != 0)
        return std::nullopt;
    return asuser;
}

// Six other names for one file, each tried as the source and as the destination. The message comes
// without SORTED before it: the refusal precedes the order notice.
TEST(Destination, TheSourceUnderAnotherNameIsRefused) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    fs::create_symlink("in.mid", dir / "link.mid");
    // A hard link resolves to a path of its own, so comparing resolved paths would not find it;
    // only the identity of the file does.
    fs::create_hard_link(dir / "in.mid", dir / "hard.mid");
    fs::create_directory(dir / "sub");
    // The target of a link is read from the link's own folder, so "../in.mid" leads from sub back
    // to the source.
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
    // The scan and the copy both meet the bad byte: the first report is the scan's, the one behind
    // "// " the copy's.
    EXPECT_EQ(r.out, "error: illegal midi command 3C\n// error: illegal midi command 3C\n");
    EXPECT_EQ(r.err, SORTED);
    EXPECT_EQ(readfile(dir / "out.mid"), PRECIOUS);
    // The complete list of names is compared, so that a temporary file left behind under whatever
    // name would show.
    EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"in.mid", "out.mid"}));
}

TEST(Destination, AReplacedFileKeepsItsModeAndANewOneGetsTheUmasks) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    writefile(dir / "out.mid", PRECIOUS);
    fs::permissions(dir / "out.mid", fs::perms(0640));
    // Under umask 077 a newly created file gets no group rights. The 0640 expected below can thus
    // only come from the file being replaced.
    const Result replaced = runkarvel(dir, {"in.mid", "out.mid"}, "umask 077 &&");
    EXPECT_EQ(replaced.code, 0);
    EXPECT_EQ(replaced.err, SORTED + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), source());
    EXPECT_EQ(mode(dir / "out.mid"), fs::perms(0640));

    // A new file starts from 0666 less the umask: 0666 without 022 is 0644, without 027 it is
    // 0640.
    for (const auto& [umask, expected] : {std::pair{"022", 0644}, std::pair{"027", 0640}}) {
        // Without the removal the second round would replace the first round's file and keep its
        // 0644.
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
    // A link to a link: chain.mid leads to out.mid and from there to store/real.mid.
    fs::create_symlink("out.mid", dir / "chain.mid");
    fs::create_symlink("store/absent.mid", dir / "dangling.mid");

    for (const std::string name : {"out.mid", "chain.mid"}) {
        // Reset in each round, or the copy made through out.mid would satisfy the check for
        // chain.mid.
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
    // The links' targets are in store, so leftovers are looked for there as well.
    EXPECT_EQ(filenames(dir / "store"), (std::vector<std::string>{"absent.mid", "real.mid"}));

    // A loop of links cannot be written.
    fs::create_symlink("loop2.mid", dir / "loop1.mid");
    // The two links name each other, so resolving either never ends at a file and the system gives
    // up with an error.
    fs::create_symlink("loop1.mid", dir / "loop2.mid");
    const Result loop = runkarvel(dir, {"in.mid", "loop1.mid"});
    EXPECT_EQ(loop.code, 1);
    EXPECT_EQ(loop.err, SORTED + "could not create loop1.mid\n");
}

// Renaming a finished copy over a device or a pipe would put a plain file in its place, and the
// reader of the pipe would get nothing.
TEST(Destination, WhatIsNoRegularFileIsWrittenDirectly) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    const Result devnull = runkarvel(dir, {"in.mid", "/dev/null"});
    EXPECT_EQ(devnull.code, 0);
    EXPECT_EQ(devnull.err, SORTED + writtennotice("/dev/null"));
    // Devices tell no stream position: copies larger than any buffer.
    writefile(dir / "large.mid", largefile(40000));
    for (const std::string device : {"/dev/null", "/dev/zero"}) {
        const Result r = runkarvel(dir, {"large.mid", device});
        EXPECT_EQ(r.code, 0) << device;
        EXPECT_EQ(r.err, sortednotice("large.mid") + writtennotice(device))
            << device;
    }

    // Opening a pipe for writing waits until a reader has it open, so cat is started in the
    // background first. The braces are needed because the shell accepts no && directly after &.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const Result piped =
        runkarvel(dir, {"in.mid", "pipe"}, "{ cat pipe > piped.mid & } &&");
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(piped.err, SORTED + writtennotice("pipe"));
    // The reader of the pipe ends soon after the writer closed it.
    for (int i = 0; i < 100 && readfile(dir / "piped.mid").size() < source().size(); ++i)
        usleep(10000);
    EXPECT_EQ(readfile(dir / "piped.mid"), source());
}

TEST(Destination, AWriteFailureIsAFailureReportedOnce) {
    ScratchDir dir;
    writefile(dir / "in.mid", largefile(40000));
    writefile(dir / "out.mid", PRECIOUS);
    // /dev/full accepts being opened and fails on writing with "no space left on device".
    const Result full = runkarvel(dir, {"in.mid", "/dev/full"});
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, SORTED + "could not write /dev/full: no space left on device\n");

    // A file size limit: the signal it raises is ignored, the write fails.
    const Result limited = runkarvel(dir, {"in.mid", "out.mid"}, "trap '' XFSZ; ulimit -f 64;");
    EXPECT_EQ(limited.code, 1);
    EXPECT_EQ(limited.err, SORTED + "midi write error: write error (file too large)\n");
    EXPECT_EQ(readfile(dir / "out.mid"), PRECIOUS);
    EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"in.mid", "out.mid"}));

    // A full file system, where one can be mounted.
    fs::create_directory(dir / "small");
    // Mounting needs privileges that most runs lack. The skip comes after the checks above, which
    // have run by then.
    if (std::system(("mount -t tmpfs -o size=16k tmpfs " + shellquote((dir / "small").string()) +
                     " 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const Result small = runkarvel(dir, {"in.mid", "small/out.mid"});
    // Unmounted before the results are checked, so that the mount does not outlast the test.
    std::system(("umount " + shellquote((dir / "small").string())).c_str());
    EXPECT_EQ(small.code, 1);
    EXPECT_EQ(small.err, SORTED + "midi write error: write error (no space left on device)\n");
}

// The shell has these descriptors open, at a position of its own. Truncating or replacing the file
// would lose "keep", and writing from the start would overwrite "header"; the copy has to go on
// where the descriptor stands.
TEST(Destination, ANameForAnOpenDescriptorIsWrittenThroughIt) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    const Bytes bytes = source();
    const std::string src(bytes.begin(), bytes.end());
    struct Case {
        std::string script;
        std::string file;
        std::string content;
    };
    const Case cases[] = {
        {"echo keep > log && \"$KARVEL\" in.mid /dev/stdout >> log", "log", "keep\n" + src},
        {"{ echo header; \"$KARVEL\" in.mid /dev/stdout; echo trailer; } > log", "log",
         "header\n" + src + "trailer\n"},
        {"echo keep > log && \"$KARVEL\" in.mid - >> log", "log", "keep\n" + src},
        {"echo keep > log && \"$KARVEL\" in.mid /dev/fd/3 3>> log", "log", "keep\n" + src},
        {"echo keep > log && \"$KARVEL\" in.mid /proc/self/fd/3 3>> log", "log", "keep\n" + src},
        {"\"$KARVEL\" in.mid /dev/stdout | cat > log", "log", src},
    };
    for (const Case& c : cases) {
        const Result r = runscript(dir, c.script);
        EXPECT_EQ(r.code, 0) << c.script;
        // The notice names a different destination in each case, so only its place is checked: it
        // has to begin right where SORTED ends.
        EXPECT_EQ(r.err.find("output written to"), SORTED.size()) << c.script << r.err;
        EXPECT_EQ(readtext(dir / c.file), c.content) << c.script;
        // No file may appear besides the source and the log, such as one created under the
        // descriptor's name.
        EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"in.mid", c.file})) << c.script;
        fs::remove(dir / c.file);
    }
    // The script opens no descriptor 7, so the name leads nowhere.
    const Result closed = runscript(dir, "\"$KARVEL\" in.mid /dev/fd/7");
    EXPECT_EQ(closed.code, 1);
    EXPECT_EQ(closed.err, SORTED + "could not create /dev/fd/7: bad file descriptor\n");

    // The copy owns standard output: the messages meant for it go to
    // standard error.
    writefile(dir / "bad.mid", damaged());
    const Result failed = runscript(dir, "\"$KARVEL\" bad.mid - > log");
    EXPECT_EQ(failed.code, 1);
    // The shell created the log before karvel started. It has to stay empty although the first
    // track of the source can be read.
    EXPECT_EQ(readtext(dir / "log"), "");
    EXPECT_EQ(failed.err, "error: illegal midi command 3C\n" + sortednotice("bad.mid") +
                              "// error: illegal midi command 3C\n");
}

TEST(Destination, AWriteProtectedFileIsRefused) {
    const std::optional<std::string> asuser = ordinaryuser();
    if (!asuser) GTEST_SKIP() << "karvel cannot be run as nobody from this folder";
    ScratchDir dir;
    // Anyone may create and rename files in this folder, so a rename over out.mid would succeed
    // despite its mode 0444. The refusal has to come from the file's own permissions.
    fs::permissions(dir.path(), fs::perms(0777));
    writefile(dir / "in.mid", source());
    writefile(dir / "out.mid", PRECIOUS);
    fs::permissions(dir / "out.mid", fs::perms(0444));
    const Result r = runkarvel(dir, {"in.mid", "out.mid"}, *asuser);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, SORTED + "could not write out.mid: permission denied\n");
    EXPECT_EQ(readfile(dir / "out.mid"), PRECIOUS);
    EXPECT_EQ(mode(dir / "out.mid"), fs::perms(0444));
    EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"in.mid", "out.mid"}));
}

TEST(Destination, AReplacedFileKeepsOwnerAndLinksAndLosesSetIdBits) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    writefile(dir / "out.mid", PRECIOUS);
    // Set after the content is written, as writing to a file can clear its set-id bits.
    fs::permissions(dir / "out.mid", fs::perms(06755));
    ASSERT_EQ(runkarvel(dir, {"in.mid", "out.mid"}).code, 0);
    EXPECT_EQ(mode(dir / "out.mid"), fs::perms(0755));

    writefile(dir / "out.mid", PRECIOUS);
    fs::create_hard_link(dir / "out.mid", dir / "other.mid");
    struct stat before {}, after {};
    ASSERT_EQ(stat((dir / "out.mid").c_str(), &before), 0);
    ASSERT_EQ(runkarvel(dir, {"in.mid", "out.mid"}).code, 0);
    ASSERT_EQ(stat((dir / "out.mid").c_str(), &after), 0);
    // The same inode means that the file was rewritten in place. A rename would give out.mid a new
    // one and leave other.mid with the old content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readfile(dir / "other.mid"), source());
    EXPECT_EQ(filenames(dir.path()),
              (std::vector<std::string>{"in.mid", "other.mid", "out.mid"}));

    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
    writefile(dir / "theirs.mid", PRECIOUS);
    ASSERT_EQ(chown((dir / "theirs.mid").c_str(), 65534, 65534), 0);
    fs::permissions(dir / "theirs.mid", fs::perms(0640));
    ASSERT_EQ(runkarvel(dir, {"in.mid", "theirs.mid"}).code, 0);
    ASSERT_EQ(stat((dir / "theirs.mid").c_str(), &after), 0);
    // The run is root's, so a file newly created by it would belong to user 0: owner and group
    // must have been carried over.
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(mode(dir / "theirs.mid"), fs::perms(0640));
    EXPECT_EQ(readfile(dir / "theirs.mid"), source());
}

TEST(Destination, NamesUpToTheLongestTheSystemAllows) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    // A file name usually holds up to 255 bytes. A name of 245 leaves room for ten more, one of
    // 255 for none, so a temporary name made by lengthening the destination's would fail near the
    // end of this list.
    for (const size_t length : {240, 244, 245, 246, 250, 255}) {
        const std::string name(length, 'n');
        const Result r = runkarvel(dir, {"in.mid", name});
        EXPECT_EQ(r.code, 0) << length;
        EXPECT_EQ(readfile(dir / name), source()) << length;
        fs::remove(dir / name);
    }
    EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"});
}

TEST(Destination, ClosedStandardDescriptorsNeverReachTheCopy) {
    ScratchDir dir;
    // A pause the reader warns about: the warning has nowhere to go.
    const Bytes warns = header(1, 2, 96) + track(EOT) +
                        track(Bytes{0x88, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40} + EOT);
    // The bytes 88 80 80 00 are a delta time of 8 * 2^21 = 16777216 ticks, large enough for the
    // warning.
    writefile(dir / "in.mid", warns);
    // Opening a file takes the lowest free descriptor. With 2 closed, the destination could become
    // descriptor 2 and receive the warning among its bytes.
    for (const std::string closed : {"<&- 2>&-", "<&- >&- 2>&-", ">&-"}) {
        const Result r = runscript(dir, "\"$KARVEL\" in.mid out.mid " + closed);
        EXPECT_EQ(r.code, 0) << closed;
        EXPECT_EQ(readfile(dir / "out.mid"), warns) << closed;
    }
}

// karvel in.mid - >&- once said "output written to standard output": the
// copy had gone to /dev/null.
TEST(Destination, AStandardOutputClosedAtTheStartIsNoDestination) {
    ScratchDir dir;
    writefile(dir / "in.mid",
              header(1, 3, 96) + track(EOT) + track(note(0, 60) + EOT) + track(note(1, 60) + EOT));
    for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1"}) {
        // Moving track 3 forward changes the order, so no SORTED notice is printed and the error
        // is the whole of standard error.
        const Result r = runscript(dir, "\"$KARVEL\" -order 3 in.mid " + name + " >&-");
        EXPECT_EQ(r.code, 1) << name;
        const std::string shown = name == "-" ? "standard output" : name;
        EXPECT_EQ(r.err, "could not write " + shown + ": bad file descriptor\n") << name;
        EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"}) << name;
    }
    // Standard error closed: the copy to standard output is made.
    const Result r = runscript(dir, "\"$KARVEL\" in.mid - 2>&- > out.mid");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readfile(dir / "out.mid"), readfile(dir / "in.mid"));
}

TEST(Destination, TooFewDescriptorsAreNamedAndLeaveNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers need descriptors of their own, and abort without them";
#endif
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    // The source is opened once, for every pass: some limit lets it open
    // but not the destination. The shell needs descriptors for a
    // redirection: karvel takes its place without.
    bool seen = false;
    for (int limit = 3; limit <= 12; ++limit) {
        fs::remove(dir / "out.mid");
        // The limit set in the shell is kept across exec. A limit of 3 allows only the descriptors
        // 0 to 2.
        const Result r = runkarvel(dir, {"in.mid", "out.mid"},
                                   "ulimit -n " + std::to_string(limit) + "; exec", "");
        // A shortage of descriptors must not be reported as a source that ends too early.
        EXPECT_EQ(r.out.find("unexpected end of file"), std::string::npos) << limit;
        if (r.code == 0) {
            EXPECT_EQ(readfile(dir / "out.mid"), source()) << limit;
            continue;
        }
        EXPECT_FALSE(fs::exists(dir / "out.mid")) << limit;
        if (r.err.find("could not create out.mid: too many open files\n") != std::string::npos)
            seen = true;
    }
    // Without this the loop would pass even if each failing limit already stopped karvel at the
    // source.
    EXPECT_TRUE(seen);
    fs::remove(dir / "out.mid");
    EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"});
}

TEST(Destination, ADestinationThatCannotBeCreatedIsNamed) {
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    fs::create_directory(dir / "folder");
    // A missing folder, a file used as a folder, and a folder itself. SORTED comes first in each
    // message, as the source is scanned before the destination is created.
    for (const std::string name : {"absent/out.mid", "in.mid/out.mid", "folder"}) {
        const Result r = runkarvel(dir, {"in.mid", name});
        EXPECT_EQ(r.code, 1) << name;
        EXPECT_EQ(r.err, SORTED + "could not create " + name + "\n") << name;
    }
    EXPECT_EQ(filenames(dir / "folder"), std::vector<std::string>{});
}

TEST(Destination, AnUnwritableFolderLeavesItsFileAlone) {
    const std::optional<std::string> asuser = ordinaryuser();
    if (!asuser) GTEST_SKIP() << "karvel cannot be run as nobody from this folder";
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    writefile(dir / "in.mid", source());
    fs::create_directory(dir / "locked");
    writefile(dir / "locked" / "out.mid", PRECIOUS);
    // The file itself may be written: the folder is what refuses.
    fs::permissions(dir / "locked" / "out.mid", fs::perms(0666));
    // Without write permission on the folder no file can be created in it or renamed there.
    fs::permissions(dir / "locked", fs::perms(0555));
    const Result r = runkarvel(dir, {"in.mid", "locked/out.mid"}, *asuser);
    // Made writable again, so that the scratch folder can be emptied.
    fs::permissions(dir / "locked", fs::perms(0755));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, SORTED + "could not create locked/out.mid\n");
    EXPECT_EQ(readfile(dir / "locked" / "out.mid"), PRECIOUS);
}

// In a sticky folder the user may create the copy beside a file it may
// write but not rename over, as it belongs to another: the file stays.
TEST(Destination, AFileThatCannotBeReplacedIsNamedAndKept) {
    // As root the test owns both the files and the folder, and ordinaryuser() then gives a prefix
    // that runs karvel as somebody else.
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user than the one who runs";
    const std::optional<std::string> asuser = ordinaryuser();
    if (!asuser) GTEST_SKIP() << "karvel cannot be run as nobody from this folder";
    ScratchDir dir;
    writefile(dir / "in.mid", source());
    writefile(dir / "out.mid", PRECIOUS);
    fs::permissions(dir / "out.mid", fs::perms(0666));
    // The sticky bit lets only the owner of a file or of the folder, or root, remove or rename
    // over it. Creating files stays open to all.
    fs::permissions(dir.path(), fs::perms(01777));
    const Result r = runkarvel(dir, {"in.mid", "out.mid"}, *asuser);
    fs::permissions(dir.path(), fs::perms(0755));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, SORTED + "could not replace out.mid\n");
    EXPECT_EQ(readfile(dir / "out.mid"), PRECIOUS);
    // The finished copy belongs to the user who ran karvel, who may remove it even here, so
    // nothing else may remain.
    EXPECT_EQ(filenames(dir.path()), (std::vector<std::string>{"in.mid", "out.mid"}));
}

}  // namespace
