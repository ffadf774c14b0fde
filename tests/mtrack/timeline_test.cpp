// The timeline of note starts, its bar and the time in milliseconds.
#include <gtest/gtest.h>

#include "scan.h"

namespace {

using namespace smf;

std::string bar(const Timeline* timeline, uint64_t length, bool blocks) {
    return printed([&](FILE* f) { printtimeline(f, timeline, length, blocks); });
}

TEST(Timeline, SpreadsAnEvenTrackEvenlyWhateverItsLength) {
    for (uint64_t step : {uint64_t{1}, uint64_t{97}, uint64_t{1} << 40}) {
        Timeline timeline;
        const uint64_t length = step * 6000;
        for (uint64_t tick = 0; tick < length; tick += step) timeline.add(tick);
        for (uint64_t column : timeline.columns(length)) EXPECT_NEAR(column, 100, 5) << step;
    }
}

TEST(Timeline, PutsTheFirstAndTheLastTickInTheirColumns) {
    Timeline timeline;
    timeline.add(0);
    timeline.add(UINT64_MAX);
    const auto columns = timeline.columns(UINT64_MAX);
    EXPECT_EQ(columns.front(), 1u);
    EXPECT_EQ(columns.back(), 1u);
}

TEST(Timeline, BarShowsLevelsAgainstTheFullestColumn) {
    Timeline timeline;
    for (int i = 0; i < 10; ++i) timeline.add(0);
    for (int i = 0; i < 5; ++i) timeline.add(480);
    timeline.add(950);
    const std::string gap29(29, ' '), gap28(28, ' ');
    // 16 ticks a column: 10, 5 and 1 note starts in columns 1, 31 and 60.
    EXPECT_EQ(bar(&timeline, 960, false), "  |@" + gap29 + "+" + gap28 + ".|\n");
    EXPECT_EQ(bar(&timeline, 960, true),
              "  |\u2588" + gap29 + "\u2584" + gap28 + "\u2581|\n");
    EXPECT_EQ(bar(nullptr, 960, false), "  |" + std::string(60, ' ') + "|\n");
}

TEST(Timeline, GraphPutsEachTracksBarUnderItsLines) {
    // Notes start at ticks 0, 96 and 672 of 672: in columns 1, 9 and 60.
    Bytes late{0x83, 0x60, 0x91, 0x3C, 0x40, 0x00, 0x81, 0x3C, 0x40};
    Scan scan(header(1, 3, 96) + track(EOT) + track(note(0, 60) + note(2, 61) + late + EOT),
              TrackList::TIMELINES | TrackList::QUIETERRORS);
    const std::string blank(60, ' ');
    EXPECT_EQ(scan.graph(false),
              "Track 1 [NOCHANNEL]: tempo track \n"
              "  |" + blank + "|\n"
              "Track 2: MULTICHANNEL\n"
              " [1]: (default:Piano)\n"
              " [2]: (default:Piano)\n"
              " [3]: (default:Piano)\n"
              "  |@" + std::string(7, ' ') + "@" + std::string(50, ' ') + "@|\n");
}

TEST(TempoMap, HoldsNoTimeRatherThanAWrongOne) {
    TempoMap map;
    for (size_t i = 0; i < TempoMap::LIMIT; ++i) map.add(i, 500000);
    EXPECT_EQ(map.millisecondsat(96, 96), 500);
    map.add(TempoMap::LIMIT, 250000);
    EXPECT_EQ(map.millisecondsat(96, 96), -1);
    map.clear();
    EXPECT_EQ(map.millisecondsat(uint64_t{96} << 32, 96), int64_t{500} << 32);
}

}  // namespace
