// The track order as a pure function of the channels, the -order list and
// the two flags.
#include <gtest/gtest.h>

#include <numeric>

#include <algorithm>

#include "order.h"
#include "run.h"

namespace {

// Feeds computeorder small tables of channels and wanted numbers and compares the places it
// returns with lists written by hand. Each row of CASES becomes one test of its own, which turns
// the result into a plain vector through asvector and also checks its flags. Two further tests
// build 149 tracks in loops, to probe the size limit and to show that no track is lost. Nothing is
// read or written on disk.
constexpr int16_t NO = NOCHANNEL;
constexpr int16_t MULTI = MULTICHANNEL;

struct OrderCase {
    const char* what;
    std::vector<int16_t> channels;  // by source track 1, 2, ...
    std::vector<int16_t> wanted;
    bool moveempty;
    bool bychannel;
    std::vector<int16_t> expected;  // source track numbers, from place 1 on
    bool track1notice;
    // Index 0 stands for track 1, so {0, 0, 1, 0, 0} marks track 3. Rows that leave it out pass an
    // empty vector.
    std::vector<uint8_t> setup = {};  // by source track: holds a system-exclusive message
};

// GoogleTest finds this overload by argument lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

// Only the first ntracks entries are places of this result, so whatever lies behind them must stay
// out of the comparison.
std::vector<int16_t> asvector(const TrackOrder& order) {
    return {order.order.begin(), order.order.begin() + order.ntracks};
}

// Must stand above CASES, whose rows copy it while they are initialised.
const std::vector<int16_t> FIVE(5, 0);

// The steps act in turn: list, then moveempty, then channel. In "wanted then moveempty" the list
// first gives 1 3 2 4, then track 3, having no channel, goes to the end: 1 2 4 3. In "wanted then
// channel" the sort overrides the list altogether.
const OrderCase CASES[] = {
    {"wanted 3 2", FIVE, {3, 2}, false, false, {1, 3, 2, 4, 5}, false},
    {"a leading 1 only confirms", FIVE, {1, 3, 2}, false, false, {1, 3, 2, 4, 5}, false},
    {"only the last mention counts", FIVE, {2, 3, 2}, false, false, {1, 3, 2, 4, 5}, false},
    {"a later 1 gives the notice", FIVE, {4, 1}, false, false, {1, 4, 2, 3, 5}, true},
    {"1 1 gives the notice once", FIVE, {1, 1}, false, false, {1, 2, 3, 4, 5}, true},
    {"1 alone", FIVE, {1}, false, false, {1, 2, 3, 4, 5}, false},
    {"numbers beyond the count", FIVE, {9, 150, 32767}, false, false, {1, 2, 3, 4, 5}, false},
    {"the last track first", FIVE, {5, 4, 3, 2}, false, false, {1, 5, 4, 3, 2}, false},
    {"moveempty", {NO, NO, 0, NO, 3}, {}, true, false, {1, 3, 5, 2, 4}, false},
    {"moveempty keeps multichannel", {0, NO, MULTI, NO, 2}, {}, true, false, {1, 3, 5, 2, 4},
     false},
    {"moveempty with nothing to move", {4, NO, NO, NO}, {}, true, false, {1, 2, 3, 4}, false},
    {"channel", {NO, 5, 2, MULTI, 2}, {}, false, true, {1, 3, 5, 2, 4}, false},
    {"channel leaves track 1", {9, 3, 1}, {}, false, true, {1, 3, 2}, false},
    {"channel is stable", {0, 7, 7, 1, 7}, {}, false, true, {1, 4, 2, 3, 5}, false},
    {"moveempty then channel", {NO, NO, 5, NO, 2, 9}, {}, true, true, {1, 5, 3, 6, 2, 4}, false},
    {"wanted then channel", {NO, 3, 2, 1}, {2}, false, true, {1, 4, 3, 2}, false},
    {"wanted then moveempty", {0, 1, NO, 2}, {3}, true, false, {1, 2, 4, 3}, false},
    {"moveempty leaves a setup track", {NO, NO, NO, 0, NO}, {}, true, false, {1, 3, 4, 2, 5},
     false, {0, 0, 1, 0, 0}},
    {"moveempty with only setup tracks", {NO, NO, NO}, {}, true, false, {1, 2, 3}, false,
     {1, 1, 1}},
    {"a setup track is not sorted by channel", {NO, 3, NO, NO, 1}, {}, true, true,
     {1, 5, 2, 3, 4}, false, {0, 0, 1, 0, 0}},
    {"a setup track with channel events", {NO, 4, NO, 2}, {}, true, true, {1, 4, 2, 3}, false,
     {0, 1, 0, 0}},
    {"one track", {NO}, {3, 2}, true, true, {1}, false},
    {"no tracks", {}, {2}, true, true, {}, false},
};

class Order : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Order, GivesTheExpectedPlaces) {
    const OrderCase& c = GetParam();
    const TrackOrder order =
        computeorder(c.channels, c.wanted, c.moveempty, c.bychannel, c.setup);
    EXPECT_FALSE(order.toomany);
    EXPECT_EQ(asvector(order), c.expected);
    EXPECT_EQ(order.track1notice, c.track1notice);
    std::vector<int16_t> identity(c.channels.size());
    std::iota(identity.begin(), identity.end(), int16_t{1});
    // An order counts as unchanged by its result, not by its options: "1 alone" and "numbers
    // beyond the count" have a list and still must report it.
    EXPECT_EQ(order.unchanged, c.expected == identity);
}

// The descriptions become test names, which must be unique, so two that differ only in punctuation
// would clash after casename.
INSTANTIATE_TEST_SUITE_P(Cases, Order, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return smf::casename(info.param.what); });

TEST(OrderLimit, SortsAt149TracksAndRefuses150) {
    std::vector<int16_t> channels(149, NO);
    channels[148] = 0;
    const TrackOrder sorted = computeorder(channels, {}, true, false);
    ASSERT_FALSE(sorted.toomany);
    EXPECT_EQ(sorted.ntracks, 149);
    // Tracks 2 to 148 have no channel and move behind track 149, which therefore takes place 2
    // (index 1), while track 148 comes last.
    EXPECT_EQ(sorted.order[1], 149);
    EXPECT_EQ(sorted.order[148], 148);

    channels.push_back(NO);
    // With no list and no flag there is nothing to sort, yet 150 tracks are still refused.
    EXPECT_TRUE(computeorder(channels, {}, false, false).toomany);
}

TEST(OrderLimit, EveryPermutationHoldsEachTrackOnce) {
    // A long list with repeats and a mixture of channels never loses or
    // duplicates a track.
    std::vector<int16_t> channels;
    for (int i = 0; i < 149; ++i) channels.push_back(static_cast<int16_t>(i % 19 - 2));
    std::vector<int16_t> wanted;
    // The steps of 37 scatter the numbers over 1 to 160: 1, 38, 75 and so on. Some lie beyond the
    // 149 tracks, such as 150 at i = 17.
    for (int i = 0; i < 150; ++i) wanted.push_back(static_cast<int16_t>((i * 37) % 160 + 1));
    const TrackOrder order = computeorder(channels, wanted, true, true);
    std::vector<int16_t> seen = asvector(order);
    EXPECT_EQ(seen[0], 1);
    std::sort(seen.begin(), seen.end());
    // Once sorted, 149 entries equal to 1 to 149 leave no room for a gap or a double.
    for (int i = 0; i < 149; ++i) EXPECT_EQ(seen[i], i + 1);
}

}  // namespace
