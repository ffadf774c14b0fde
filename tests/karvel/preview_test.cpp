// -preview: the listing of the copy, with where each track comes from, and
// nothing written.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "run.h"
#include "song.h"

namespace {

using namespace smf;

// Runs the built program with -preview and holds its output against fixed texts and against the
// listing of a copy really made with the same options. The central helper, expectpreviewofcopy,
// makes the copy, previews it, lists the copy, deletes it and then compares the two listings with
// the origins set apart. The broad tests drive that helper over tables of options and a folder of
// files, while the others spell out exact output. The helper needs a folder that holds in.mid and
// nothing else.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Takes out the first occurrence only and returns the text as it was when the part is absent, so
// messages without the notice can be passed too.
std::string without(std::string text, const std::string& part) {
    const size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

// The preview of the options on in.mid against the copy they make,
// listed by form (-track, -graph or -json): the same lines, each track's
// first line followed by its origin; the same messages but the copy's last;
// the same exit code; and no file made.
void expectpreviewofcopy(const ScratchDir& dir, const std::string& options,
                         const std::string& form = "-track") {
    // The return for a failed copy below skips the later removal, so each call starts by clearing
    // the destination.
    std::filesystem::remove(dir / "copy.mid");
    // The options are pasted in as shell text right before the file name, so they must be empty or
    // end in a space, as "-split " does.
    const Result copy = runscript(dir, "\"$KARVEL\" " + options + "in.mid copy.mid");
    // For -track the preview gets no form at all, which also checks that it is the preview's
    // default.
    const std::string previewform = form == "-track" ? "" : form + " ";
    const Result preview =
        runscript(dir, "\"$KARVEL\" -preview " + previewform + options + "in.mid");
    const std::string shown = previewform + options;
    EXPECT_EQ(preview.code, copy.code) << shown;
    EXPECT_EQ(preview.err, without(copy.err, writtennotice("copy.mid"))) << shown;
    // A failed copy gives no file to list, so its standard output is what the preview has to
    // repeat.
    if (copy.code != 0) {
        EXPECT_EQ(preview.out, copy.out) << shown;
        return;
    }
    // The copy has to be listed before it is deleted, and deleted before the folder is checked:
    // then any name besides in.mid was left by the preview.
    const Result listing = runscript(dir, "\"$KARVEL\" " + form + " copy.mid");
    std::filesystem::remove(dir / "copy.mid");
    EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"}) << shown;
    if (form == "-json") {
        // Matches the origin member with its leading comma, so that cutting it out leaves the line
        // as a listing without origins has it. The objects inside hold no nested braces, which is
        // what [^{}]* relies on.
        static const std::regex from(R"(,"from":\[\{[^{}]*\}(,\{[^{}]*\})*\])");
        std::string json = std::regex_replace(preview.out, from, "");
        // The copy's listing names copy.mid where the preview names its source, so that one member
        // is changed before comparing.
        EXPECT_EQ(json, std::regex_replace(listing.out, std::regex("\"file\":\"copy.mid\""),
                                           "\"file\":\"in.mid\""))
            << shown;
        return;
    }
    // One or more origins in parentheses, parted by a comma and a space, as in (track 1, channel 1
    // of track 4). The class [0-9, and] admits number lists such as "1 and 2". regex_match must
    // take the whole rest of the line, so text after the parenthesis fails.
    static const std::regex origin(
        R"(\((track \d+|other events of track \d+|channels? [0-9, and]+ of track \d+)(, (track \d+|other events of track \d+|channels? [0-9, and]+ of track \d+))*\))");
    const std::vector<std::string> want = lines(listing.out), got = lines(preview.out);
    // Must stop the comparison here, since the loop uses one index for both vectors.
    ASSERT_EQ(got.size(), want.size()) << shown << preview.out;
    for (size_t i = 0; i < got.size(); ++i) {
        // Origins are added to the heading lines alone; the channel lines of a multichannel track
        // and the timelines must be identical.
        if (want[i].rfind("Track ", 0) != 0) {
            EXPECT_EQ(got[i], want[i]) << shown;
            continue;
        }
        // A heading such as "Track 8 [NOCHANNEL]: \"\" " already ends in a space and takes the
        // origin directly, while one ending in (Drums) needs a space put in.
        const std::string base = want[i] + (want[i].back() == ' ' ? "" : " ");
        // Has to be an assertion: were the line shorter than base, the substr below would throw.
        ASSERT_EQ(got[i].substr(0, base.size()), base) << shown;
        EXPECT_TRUE(std::regex_match(got[i].substr(base.size()), origin)) << shown << got[i];
    }
}

// Origins use the numbers of the source, not of the copy: with 5=10, track 7 is listed on channel
// 10 but comes from "channel 5 of track 4".
const std::string SONGPREVIEW =
    "Track 1 [NOCHANNEL]: \"Song\" (track 1)\n"
    "Track 2 [1]: \"Acoustic Grand Piano (ch 1)\" (Piano) (channel 1 of track 4)\n"
    "Track 3 [2]: \"Pad 1 (new age) (ch 2)\" (Fantasia) (channel 2 of track 4)\n"
    "Track 4 [4]: \"Bass\" (DeepBass) (track 2)\n"
    "Track 5 [10]: \"Drums\" (Drums) (track 3)\n"
    "Track 6 [NOCHANNEL]: \"Keys\" (other events of track 4)\n"
    "Track 7 [10]: \"Drums (ch 10)\" (Drums) (channel 5 of track 4)\n"
    "Track 8 [NOCHANNEL]: \"\" (track 5)\n";

TEST(Preview, ListsTheCopyWithTheOriginOfEachTrackAndWritesNothing) {
    ScratchDir dir;
    writefile(dir / "in.mid", channelsong(samechannels()));
    // The README's examples.
    Result r = runkarvel(dir, {"-preview", "-assign", "5=10", "-split", "-channel", "in.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, SONGPREVIEW);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"});
    // The prefix, and a destination that is named but not touched.
    writefile(dir / "out.mid", {1, 2, 3});
    r = runkarvel(dir, {"-pr", "-assign", "5=10", "-split", "-channel", "in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, SONGPREVIEW);
    // The three bytes are no MIDI file, so any write to the named destination would show.
    EXPECT_EQ(readfile(dir / "out.mid"), (Bytes{1, 2, 3}));
    // The forms of the listing only choose the preview's form.
    EXPECT_EQ(runkarvel(dir, {"-track", "-preview", "-assign", "5=10", "-split", "-channel",
                              "in.mid"}).out,
              SONGPREVIEW);
    // From standard input, with the copy's notices.
    r = runkarvel(dir, {"-preview", "-"}, "", "<in.mid");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, sortednotice("standard input"));
    EXPECT_EQ(r.out,
              "Track 1 [NOCHANNEL]: \"Song\" (track 1)\n"
              "Track 2 [4]: \"Bass\" (DeepBass) (track 2)\n"
              "Track 3 [10]: \"Drums\" (Drums) (track 3)\n"
              "Track 4: MULTICHANNEL (track 4)\n"
              " [1]: (Piano)\n"
              " [2]: (Fantasia)\n"
              " [5]: (default:Piano)\n"
              "Track 5 [NOCHANNEL]: \"\" (track 5)\n");
    // Joined channels, and a merge of every track.
    r = runkarvel(dir, {"-preview", "-assign", "1=2", "-split", "-keep", "5", "in.mid"});
    // The numbers of -keep count the tracks after the split, and track 1 stays without being
    // named. Here 5 is the joined piece of channels 1 and 2.
    EXPECT_EQ(r.out,
              "Track 1 [NOCHANNEL]: \"Song\" (track 1)\n"
              "Track 2 [2]: \"Acoustic Grand Piano (ch 2)\" (Piano) (channels 1 and 2 of track 4)\n");
    r = runkarvel(dir, {"-preview", "-flatten", "-split", "-keep", "5", "7", "in.mid"});
    // Although -flatten is given first, the merge comes after the split and the choice of tracks:
    // 5 and 7 are the pieces for channels 1 and 5, and channel 2 is gone.
    EXPECT_EQ(r.out,
              "Track 1: MULTICHANNEL (track 1, channel 1 of track 4, channel 5 of track 4)\n"
              " [1]: (Piano)\n"
              " [5]: (default:Piano)\n");
}

TEST(Preview, AsJsonEachTrackTellsWhereItComesFrom) {
    ScratchDir dir;
    writefile(dir / "in.mid", channelsong(samechannels()));
    const Result r = runkarvel(dir, {"-preview", "-json", "-assign", "1=5", "-split", "-keep",
                                     "4", "6", "-order", "6", "in.mid"});
    EXPECT_EQ(r.code, 0);
    const std::regex from(R"("from":\[\{[^{}]*\}(,\{[^{}]*\})*\])");
    std::vector<std::string> found;
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), from), end; i != end; ++i)
        found.push_back(i->str());
    // After the split, 4 is the rest of source track 4 and 6 its joined channels 1 and 5. -order 6
    // moves the joined piece ahead of the rest, and the origins must follow their tracks.
    EXPECT_EQ(found, (std::vector<std::string>{"\"from\":[{\"track\":1}]",
                                               "\"from\":[{\"track\":4,\"channels\":[1,5]}]",
                                               "\"from\":[{\"track\":4,\"other_events\":true}]"}))
        << r.out;
    // rfind with position 0 tests the beginning of the line only.
    EXPECT_EQ(r.out.rfind("{\"file\":\"in.mid\",\"format\":1,", 0), 0u) << r.out;
}

// The listing of the copy, for every map and step of the tests of -assign
// and -drop, in every form; and for every file of the fuzz corpus.
TEST(Preview, EqualsTheListingOfTheCopyForEveryMapAndStep) {
    ScratchDir dir;
    writefile(dir / "in.mid", channelsong(samechannels()));
    for (const char* form : {"-track", "-json", "-graph"}) {
        // Without options the copy still goes through the same comparison, as the base for the
        // combinations below.
        expectpreviewofcopy(dir, "", form);
        for (const MapCase& map : MAPS)
            for (const std::vector<std::string>& steps : STEPS)
                expectpreviewofcopy(dir, words(map.options) + words(steps), form);
    }
}

TEST(Preview, EqualsTheListingOfTheCopyOfEveryCorpusFile) {
    ScratchDir dir;
    const std::filesystem::path corpus = std::filesystem::path(TEST_SOURCE_DIR) / "../fuzz/corpus";
    // A missing corpus folder makes the iterator throw, so the test cannot pass by looking at
    // nothing.
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        // in.mid is still there from the file before, and without overwrite_existing copy_file
        // would fail on it.
        std::filesystem::copy_file(entry.path(), dir / "in.mid",
                                   std::filesystem::copy_options::overwrite_existing);
        for (const char* options : {"", "-split ", "-assign 1=2 2=1 10=3 ", "-drop 1 10 ",
                                    "-drop 2 -assign 1=2 -split -channel -moveempty ",
                                    "-assign 3=1 -flatten ", "-order 3 2 -remove 4 "})
            for (const char* form : {"-track", "-json"})
                expectpreviewofcopy(dir, options, form);
    }
}

TEST(Preview, FailsAsTheCopyFails) {
    ScratchDir dir;
    // Track 3 damaged behind its first event; format 2 cannot be split.
    writefile(dir / "in.mid", header(1, 3, 96) + track(EOT) + track(note(2, 60) + EOT) +
                                  track(note(0, 60) + Bytes{0x00, 0xF4} + EOT));
    for (const char* options : {"", "-split ", "-flatten ", "-drop 1 "})
        expectpreviewofcopy(dir, options);
    // Agreement with the copy would also hold if both succeeded, so the exit code and the error
    // line are checked by themselves.
    const Result damaged = runkarvel(dir, {"-preview", "in.mid"});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.out.find("// error: "), std::string::npos) << damaged.out;
    writefile(dir / "in.mid", header(2, 1, 96) + track(note(0, 60) + note(1, 60) + EOT));
    const Result r = runkarvel(dir, {"-preview", "-split", "in.mid"});
    EXPECT_EQ(r.code, 1);
    // This refusal comes before any listing, so standard output stays empty, unlike with the
    // damaged track above.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot split in.mid: its tracks are independent patterns (format 2)\n");
    writefile(dir / "in.mid", {'n', 'o', 't', 'm', 'i', 'd', 'i'});
    expectpreviewofcopy(dir, "");
    EXPECT_EQ(runkarvel(dir, {"-preview", "in.mid"}).code, 1);
    // expectpreviewofcopy returns before its own folder check when the copy fails, so that check
    // is made here.
    EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"});
}

}  // namespace
