// The timeline of note starts, its bar and the time in milliseconds.
#include <gtest/gtest.h>

#include "scan.h"

namespace {

using namespace smf;

// Pins down how note starts are counted into the 60 columns of a timeline and how ticks turn into
// time. Some tests fill a Timeline by hand and compare its counts or its printed bar; others scan
// MIDI bytes built in memory with the TIMELINES flag and read the graph or the track records. The
// expected values are exact, so a change in rounding shows as a failure.
std::string bar(const Timeline* timeline, bool blocks) {
    return printed([&](FILE* f) { printtimeline(f, timeline, blocks); });
}

TEST(Timeline, CountsEachNoteInTheColumnOfItsTickExactly) {
    // Each length makes a column 100 steps wide, so 6000 evenly spaced notes must give 100 per
    // column; the largest step takes the ticks far past 32 bits.
    for (uint64_t step : {uint64_t{1}, uint64_t{97}, uint64_t{1} << 40}) {
        const uint64_t length = step * 6000;
        Timeline timeline(length);
        for (uint64_t tick = 0; tick < length; tick += step) timeline.add(tick);
        for (uint64_t column : timeline.columns()) EXPECT_EQ(column, 100u) << step;
    }
    // Four notes at tick 195 of 6000: all of them in column 2 (195 * 60 /
    // 6000 = 1.95), none spread into its neighbours.
    Timeline four(6000);
    for (int i = 0; i < 4; ++i) four.add(195);
    Timeline::Columns expected{};
    expected[1] = 4;
    EXPECT_EQ(four.columns(), expected);
}

TEST(Timeline, PutsTheFirstAndTheLastTickInTheirColumns) {
    // At this length tick * 60 no longer fits 64 bits, so a plain product would wrap and pick a
    // wrong column.
    Timeline timeline(UINT64_MAX);
    timeline.add(0);
    timeline.add(UINT64_MAX - 1);
    // A tick equal to the length computes to index 60, one past the end, and must count in the
    // last column instead.
    timeline.add(UINT64_MAX);
    const auto columns = timeline.columns();
    EXPECT_EQ(columns.front(), 1u);
    EXPECT_EQ(columns.back(), 2u);
    // A length of zero must not lead to a division by zero; tick 0 still counts in the first
    // column.
    Timeline none(0);
    none.add(0);
    EXPECT_EQ(none.columns().front(), 1u);
}

TEST(Timeline, BarShowsLevelsAgainstTheFullestColumn) {
    Timeline timeline(960);
    for (int i = 0; i < 10; ++i) timeline.add(0);
    for (int i = 0; i < 5; ++i) timeline.add(480);
    timeline.add(950);
    const std::string gap29(29, ' '), gap28(28, ' ');
    // 16 ticks a column: 10, 5 and 1 note starts in columns 1, 31 and 60.
    EXPECT_EQ(bar(&timeline, false), "  |@" + gap29 + "+" + gap28 + ".|");
    EXPECT_EQ(bar(&timeline, true), "  |\u2588" + gap29 + "\u2584" + gap28 + "\u2581|");
    // A track without a timeline still gets a bar of full width, so the bars stay aligned.
    EXPECT_EQ(bar(nullptr, false), "  |" + std::string(60, ' ') + "|");
}

TEST(Timeline, GraphPutsEachTracksBarUnderItsLinesAndTheTimeAxisUnderAll) {
    // Notes start at ticks 0, 96 and 672 of 672: in columns 1, 9 and 60.
    // 672 ticks at 120 beats a minute are 3.5 seconds.
    Bytes late{0x83, 0x60, 0x91, 0x3C, 0x40, 0x00, 0x81, 0x3C, 0x40};
    // The note of late follows a pause of 480 ticks (0x83 0x60) after tick 192, so it starts at
    // 672, the very end.
    Scan scan(header(1, 3, 96) + track(EOT) + track(note(0, 60) + note(2, 61) + late + EOT),
              TrackList::TIMELINES | TrackList::QUIETERRORS);
    const std::string blank(60, ' ');
    EXPECT_EQ(scan.graph(false),
              "Track 1 [NOCHANNEL]: tempo track \n"
              "  |" + blank + "| 0:00, 0 notes\n"
              "Track 2: MULTICHANNEL\n"
              " [1]: (default:Piano)\n"
              " [2]: (default:Piano)\n"
              " [3]: (default:Piano)\n"
              "  |@" + std::string(7, ' ') + "@" + std::string(50, ' ') + "@| 0:03, 3 notes\n"
              "   0:00" + std::string(24, ' ') + "0:01" + std::string(24, ' ') + "0:03\n");
}

TEST(Timeline, ColumnsSumToTheTrackNotesWhateverTheLengths) {
    // Tracks of different ends; the longest decides the columns of all.
    Bytes longpause{0x87, 0x68, 0x90, 0x40, 0x40, 0x00, 0x80, 0x40, 0x40};
    Scan scan(header(1, 3, 96) + track(note(0, 60) + note(0, 62) + EOT) +
                  track(note(1, 60) + longpause + EOT) + track(EOT),
              TrackList::TIMELINES | TrackList::QUIETERRORS);
    for (int16_t n = 1; n <= 3; ++n) {
        const TrackInfo* info = scan->track(n);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->timeline_, nullptr);
        uint64_t sum = 0;
        for (uint64_t c : info->timeline_->columns()) sum += c;
        EXPECT_EQ(sum, info->notes_) << n;
    }
    // The pause is 1000 ticks (0x87 0x68), so this note starts at 96 + 1000 = 1096, the end of the
    // longest track.
    EXPECT_EQ(scan->track(2)->timeline_->columns().back(), 1u);
}

TEST(TempoMap, HoldsNoTimeRatherThanAWrongOne) {
    TempoMap map;
    for (size_t i = 0; i < TempoMap::LIMIT; ++i) map.add(i, 500000);
    EXPECT_EQ(map.millisecondsat(96, 96), 500);
    // One entry beyond LIMIT makes the map answer -1, even for tick 96, which it could tell just
    // before.
    map.add(TempoMap::LIMIT, 250000);
    EXPECT_EQ(map.millisecondsat(96, 96), -1);
    map.clear();
    // The cleared map counts 500 ms a beat again, here over 2^32 beats.
    EXPECT_EQ(map.millisecondsat(uint64_t{96} << 32, 96), int64_t{500} << 32);
}

}  // namespace
