// Which tracks the copy holds, as pure functions: the split result, then
// -remove and -keep, then the order options, numbers counted in the split
// result.
#include <gtest/gtest.h>

#include <string>

#include "arrangement.h"
#include "options.h"

namespace {

constexpr int16_t NO = NOCHANNEL;
constexpr int16_t MULTI = MULTICHANNEL;

// "3" for a whole source track 3, "3o" for its other events, "3c5" for its
// messages of channel 5.
std::string shown(std::span<const TrackPart> parts) {
    std::string out;
    for (const TrackPart& p : parts) {
        if (!out.empty()) out += " ";
        out += std::to_string(p.source);
        if (p.part == OTHEREVENTS) out += "o";
        else if (p.part >= 0) out += 'c' + std::to_string(p.part);
    }
    return out;
}

Options options(std::initializer_list<int16_t> removed, std::initializer_list<int16_t> kept,
                std::initializer_list<int16_t> wanted = {}, bool bychannel = false,
                bool moveempty = false) {
    Options o;
    o.removed = removed;
    o.kept = kept;
    o.wanted = wanted;
    o.channel = bychannel;
    o.moveempty = moveempty;
    return o;
}

TEST(Arrange, SplitDividesEveryTrackThatUsesSeveralChannels) {
    // Track 2 uses channels 0 and 9, track 4 channels 3, 4 and 15; the
    // scan saw track 4 as channel 3 only (its other channels come later).
    const std::vector<int16_t> channels{NO, MULTI, 5, 3, NO};
    const std::vector<uint16_t> uses{0, 0x0201, 0x0020, 0x8018, 0};
    const std::vector<uint8_t> setup{0, 1, 0, 0, 1};
    const std::vector<TrackPart> parts = splittracks(channels, setup, uses);
    EXPECT_EQ(shown(parts), "1 2o 2c0 2c9 3 4o 4c3 4c4 4c15 5");
    // The order sees the other events as a track without channel.
    std::vector<int16_t> seen;
    for (const TrackPart& p : parts) seen.push_back(p.channel);
    EXPECT_EQ(seen, (std::vector<int16_t>{NO, NO, 0, 9, 5, NO, 3, 4, 15, NO}));
    // System-exclusive messages stay with the other events.
    std::vector<int> setups;
    for (const TrackPart& p : parts) setups.push_back(p.setup);
    EXPECT_EQ(setups, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(shown(wholetracks(channels, setup)), "1 2 3 4 5");
}

struct ArrangeCase {
    const char* what;
    Options options;
    std::string expected;
    bool removenotice = false;
    bool track1notice = false;
};

void PrintTo(const ArrangeCase& c, std::ostream* os) { *os << c.what; }

// The split result of a format 0 file on channels 0, 1 and 9, then a
// track on channel 2: 1o 1c0 1c1 1c9 2.
const std::vector<TrackPart> SPLIT = splittracks(std::vector<int16_t>{MULTI, 2}, {},
                                                 std::vector<uint16_t>{0x0203, 0x0004});

const ArrangeCase CASES[] = {
    {"nothing asked", options({}, {}), "1o 1c0 1c1 1c9 2"},
    {"remove", options({2, 4}, {}), "1o 1c1 2"},
    {"remove 1 is a notice", options({1, 3}, {}), "1o 1c0 1c9 2", true},
    {"remove beyond the count", options({9, 150}, {}), "1o 1c0 1c1 1c9 2"},
    {"keep", options({}, {4, 3}), "1o 1c1 1c9"},
    {"keep 1 alone", options({}, {1}), "1o"},
    {"keep beyond the count keeps track 1", options({}, {6}), "1o"},
    {"keep then remove", options({3}, {3, 5}), "1o 2"},
    {"order counts in the split result", options({}, {}, {5, 4}), "1o 2 1c9 1c0 1c1"},
    {"order passes over a removed track", options({2}, {}, {2, 4, 3}), "1o 1c9 1c1 2"},
    {"order after keep", options({}, {2, 3}, {3}), "1o 1c1 1c0"},
    {"a later 1 in the order", options({2}, {}, {2, 1}), "1o 1c1 1c9 2", false, true},
    {"channel sort of the split tracks", options({}, {}, {5}, true), "1o 1c0 1c1 2 1c9"},
    {"moveempty", options({}, {}, {}, false, true), "1o 1c0 1c1 1c9 2"},
};

class Arrange : public ::testing::TestWithParam<ArrangeCase> {};

TEST_P(Arrange, GivesTheExpectedTracks) {
    const ArrangeCase& c = GetParam();
    const Arrangement a = arrangetracks(SPLIT, c.options);
    EXPECT_FALSE(a.toomany);
    EXPECT_EQ(shown(a.tracks), c.expected);
    EXPECT_EQ(a.removenotice, c.removenotice);
    EXPECT_EQ(a.track1notice, c.track1notice);
    EXPECT_FALSE(a.unchanged);
}

INSTANTIATE_TEST_SUITE_P(Cases, Arrange, ::testing::ValuesIn(CASES),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(Arrange, TheOtherEventsOfADividedSetupTrackStayInPlace) {
    // Track 2 holds a reset and two channels; track 3 only a text.
    const std::vector<int16_t> channels{NO, MULTI, NO};
    const std::vector<uint8_t> setup{0, 1, 0};
    const std::vector<uint16_t> uses{0, 0x0003, 0};
    EXPECT_EQ(shown(arrangetracks(splittracks(channels, setup, uses),
                                  options({}, {}, {}, false, true)).tracks),
              "1 2o 2c0 2c1 3");
    EXPECT_EQ(shown(arrangetracks(splittracks(channels, {}, uses),
                                  options({}, {}, {}, false, true)).tracks),
              "1 2c0 2c1 2o 3");
}

TEST(Arrange, UnchangedOnlyWhenTheSourceTracksStayInPlace) {
    const std::vector<TrackPart> whole = wholetracks(std::vector<int16_t>{NO, 0, 1}, {});
    EXPECT_TRUE(arrangetracks(whole, options({}, {})).unchanged);
    EXPECT_TRUE(arrangetracks(whole, options({1}, {1, 2, 3}, {1})).unchanged);
    EXPECT_FALSE(arrangetracks(whole, options({3}, {})).unchanged);
    EXPECT_FALSE(arrangetracks(whole, options({}, {}, {3})).unchanged);
    // Only the order options reorder.
    EXPECT_FALSE(arrangetracks(whole, options({2}, {})).reordered);
    EXPECT_TRUE(arrangetracks(whole, options({}, {}, {3})).reordered);
}

TEST(Arrange, TheLimitAppliesToTheSplitResult) {
    for (int n : {149, 150}) {
        // n - 1 tracks, the first of them split in two.
        std::vector<int16_t> channels(size_t(n - 1), 0);
        std::vector<uint16_t> uses(size_t(n - 1), 1);
        uses[0] = 0x0003;
        channels[0] = MULTI;
        const std::vector<uint8_t> setup{0, 1, 0, 0, 1};
    const std::vector<TrackPart> parts = splittracks(channels, setup, uses);
        ASSERT_EQ(parts.size(), size_t(n + 1));
        const Arrangement a = arrangetracks(parts, options({}, {}));
        EXPECT_EQ(a.toomany, n + 1 >= 150) << n;
    }
}

}  // namespace
