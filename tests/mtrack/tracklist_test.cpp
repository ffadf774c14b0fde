// The scan: what TrackList keeps per track and for the file, and the
// listing in both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scan.h"

namespace {

using namespace smf;

TEST(TrackList, KeepsTheLastTempoAndTimeSignatureOrTheirDefaults) {
    Scan none(header(1, 1, 96) + track(EOT));
    EXPECT_EQ(none->gettempo(), 500000);
    EXPECT_EQ(none->getnumerator(), 4);
    EXPECT_EQ(none->getdenominator(), 4);

    const Bytes timesig34{0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8};
    const Bytes timesig0{0x00, 0xFF, 0x58, 0x04, 0, 3, 24, 8};
    Scan both(header(1, 2, 96) + track(tempo(600000) + timesig34 + EOT) +
              track(tempo(400000) + EOT));
    EXPECT_EQ(both->gettempo(), 400000);
    EXPECT_EQ(both->getnumerator(), 3);
    EXPECT_EQ(both->getdenominator(), 4);

    Scan zero(header(0, 1, 96) + track(timesig0 + EOT));
    EXPECT_EQ(zero->getnumerator(), 4);
    EXPECT_EQ(zero->getdenominator(), 4);
}

TEST(TrackList, TakesTheFirstNonEmptyTrackName) {
    const Bytes emptyname{0x00, 0xFF, 0x03, 0x00};
    const Bytes zerofirst{0x00, 0xFF, 0x03, 0x02, 0x00, 'x'};
    const Bytes zeroinside{0x00, 0xFF, 0x03, 0x05, 'B', 'a', 0x00, 's', 's'};
    Scan scan(header(1, 4, 96) + track(name("First") + name("Second") + EOT) +
              track(emptyname + name("Later") + EOT) +
              track(zerofirst + text(0x01, "not a name") + name("Kept") + EOT) +
              track(zeroinside + EOT));
    EXPECT_STREQ(scan->track(1)->name(), "First");
    EXPECT_STREQ(scan->track(2)->name(), "Later");
    EXPECT_STREQ(scan->track(3)->name(), "Kept");
    EXPECT_STREQ(scan->track(4)->name(), "Ba");
}

TEST(TrackList, KeepsTheFirstValuesPerChannelAndMarksChannelsUsed) {
    const Bytes events = program(0, 5) + program(0, 6) + control(0, 7, 100) + control(0, 7, 50) +
                         control(1, 10, 20) + control(1, 91, 30) + control(1, 93, 40) +
                         control(3, 64, 127) + note(4, 60);
    const Bytes bendonly{0x00, 0xE2, 0x00, 0x40, 0x00, 0xE2, 0x10, 0x40};
    Scan scan(header(1, 2, 96) + track(events + EOT) + track(bendonly + EOT));
    const TrackInfo* t = scan->track(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->channel_, MULTICHANNEL);
    EXPECT_EQ(t->program_[0], 5);
    EXPECT_EQ(t->volume_[0], 100);
    EXPECT_EQ(t->balance_[1], 20);
    EXPECT_EQ(t->reverb_[1], 30);
    EXPECT_EQ(t->chorus_[1], 40);
    for (int c : {0, 1, 3, 4}) EXPECT_EQ(t->used_[c], 1) << c;
    for (int c : {2, 5, 9, 15}) EXPECT_EQ(t->used_[c], 0) << c;
    EXPECT_EQ(t->startpos_, 14);

    const TrackInfo* bend = scan->track(2);
    ASSERT_NE(bend, nullptr);
    EXPECT_EQ(bend->channel_, 2);
    EXPECT_EQ(bend->used_[2], 1);
    EXPECT_EQ(bend->program_[2], -1);
    EXPECT_EQ(bend->volume_[2], -1);
    EXPECT_EQ(bend->startpos_, 14 + 8 + int32_t(events.size() + 4));
}

TEST(TrackList, HasNoRecordOutsideItsTracksOrAfterADamagedTrack) {
    Scan scan(header(1, 3, 96) + track(name("One") + EOT) + Bytes{'M', 'T', 'r', 'x', 0, 0});
    EXPECT_EQ(scan->track(0), nullptr);
    EXPECT_NE(scan->track(1), nullptr);
    EXPECT_EQ(scan->track(2), nullptr);
    EXPECT_EQ(scan->track(3), nullptr);
    EXPECT_EQ(scan->track(4), nullptr);
    EXPECT_EQ(scan->track(-1), nullptr);

    Scan empty(header(1, 0, 96));
    EXPECT_TRUE(empty->headerread());
    EXPECT_EQ(empty->track(1), nullptr);
    EXPECT_EQ(empty.listing(false), "");
    EXPECT_EQ(empty.listing(true), "");

    Scan notmidi(Bytes{'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'});
    EXPECT_FALSE(notmidi->headerread());
    EXPECT_EQ(notmidi.listing(true), "");
}

TEST(TrackList, ANameLongerThanTheCountOfItsEventIsNeverRead) {
    // A 40000-byte name does not fit the record's 16-bit count: it is
    // kept up to that count, never read past its event.
    // Joined, not inserted into: GCC 12 reports a false -Warray-bounds
    // for an insertion into the 6-byte head.
    const Bytes longname = Bytes{0x00, 0xFF, 0x03, 0x82, 0xB8, 0x40} + Bytes(40000, 'n');
    Scan scan(header(1, 1, 96) + track(longname + EOT));
    ASSERT_NE(scan->track(1), nullptr);
    EXPECT_EQ(std::string(scan->track(1)->name()).size(), size_t(INT16_MAX));
}

TEST(TrackList, ANameNeverReachesPastItsChunk) {
    // Each name's count claims 32767 bytes: the chunks that follow and the
    // bytes behind the last one, none of them the track's.
    const Bytes claiming{0x00, 0xFF, 0x03, 0x81, 0xFF, 0x7F, 'N', 'a', 'm', 'e'};
    Bytes file = header(1, 3, 96);
    for (int n = 0; n < 3; ++n) file = file + track(claiming);
    file.insert(file.end(), 40000, 'x');
    Scan scan(file);
    ASSERT_NE(scan->track(1), nullptr);
    for (int16_t n = 1; n <= 3; ++n) {
        // Whether a track behind such damage is read is the reader's choice.
        if (scan->track(n) == nullptr) continue;
        const std::string name = scan->track(n)->name();
        EXPECT_EQ(std::string("Name").rfind(name, 0), 0u) << n << ": " << name.substr(0, 20);
    }
}

TEST(TrackInfo, SetNameCutsAtZeroAndAtTheCount) {
    TrackInfo info;
    EXPECT_STREQ(info.name(), "");
    info.setname("Organ", -1);
    EXPECT_STREQ(info.name(), "Organ");
    info.setname("Organ", 3);
    EXPECT_STREQ(info.name(), "Org");
    info.setname("Or\0gan", 6);
    EXPECT_STREQ(info.name(), "Or");
    info.setname("", -1);
    EXPECT_STREQ(info.name(), "");
    info.setname("x", 0);
    EXPECT_STREQ(info.name(), "");
    info.setname(nullptr, 5);
    EXPECT_STREQ(info.name(), "");
}

TEST(ChannelText, NamesTheSpecialValuesAndCountsFromOne) {
    EXPECT_STREQ(channeltext(MULTICHANNEL), "MULTICHANNEL");
    EXPECT_STREQ(channeltext(NOCHANNEL), "NOCHANNEL");
    EXPECT_STREQ(channeltext(0), "1");
    EXPECT_STREQ(channeltext(15), "16");
}

TEST(ChannelTextDeathTest, RefusesAnyOtherValue) {
    EXPECT_EXIT(channeltext(16), ::testing::ExitedWithCode(3),
                "Assertion failed: channel >= MULTICHANNEL && channel <= 15");
    EXPECT_EXIT(channeltext(-3), ::testing::ExitedWithCode(3), "Assertion failed");
}

TEST(Listing, DetailedFormShowsTheFileHeaderAndEveryProperty) {
    const Bytes piano = name("Piano") + program(0, 0) + control(0, 7, 100) + control(0, 10, 64) +
                        control(0, 93, 20) + control(0, 91, 30) + note(0, 60);
    const Bytes multi = note(1, 60) + note(9, 36);
    Scan scan(header(1, 4, 96) + track(tempo(700000) + EOT) + track(piano + EOT) +
              track(note(12, 60) + EOT) + track(multi + EOT));
    EXPECT_EQ(scan.listing(true),
              "Midi format 1 (tempo track and channel separated tracks)\n"
              "Tempo: 85.71 beats/min\n"
              "Tact: 4/4\n"
              "Resolution: 1/384\n"
              "Track 1:\n"
              "  channel: NOCHANNEL\n"
              "  tempo track\n"
              "Track 2:\n"
              "  channel: 1\n"
              "  name: \"Piano\"\n"
              "  program: Piano\n"
              "  volume: 100  (0=mute,127=full)\n"
              "  balance: 64 (0=left, 64=mid, 127=right)\n"
              "  chorus: 20 (0-127)\n"
              "  reverb: 30 (0-127)\n"
              "Track 3:\n"
              "  channel: 13\n"
              "  program: default:Piano or Drums?\n"
              "Track 4:\n"
              "  channel: MULTICHANNEL\n"
              "channel 2\n"
              "  program: default:Piano\n"
              "channel 10\n"
              "  program: Drums\n");
}

TEST(Listing, ShowsControlCharactersOfANameEscapedAndEveryOtherByteAsItIs) {
    // A newline must not forge a listing line, nor an escape sequence reach
    // the terminal; Latin-1 and UTF-8 bytes and the backslash stay.
    const std::string forged = "Violin\n\x1B[2JTrack 9 [3]: \"fake\"\t\x7F\x01\x1F";
    const std::string kept = "Caf\xE9 \xC3\xA9t\xC3\xA9 back\\slash ~";
    Scan scan(header(1, 2, 96) + track(name(forged) + note(0, 60) + EOT) +
              track(name(kept) + note(1, 60) + EOT));
    const std::string shownforged = "Violin\\x0A\\x1B[2JTrack 9 [3]: \"fake\"\\x09\\x7F\\x01\\x1F";
    EXPECT_EQ(scan.listing(false), "Track 1 [1]: \"" + shownforged + "\" (default:Piano)\n"
                                   "Track 2 [2]: \"" + kept + "\" (default:Piano)\n");
    const std::string detailed = scan.listing(true);
    EXPECT_NE(detailed.find("  name: \"" + shownforged + "\"\n"), std::string::npos) << detailed;
    EXPECT_NE(detailed.find("  name: \"" + kept + "\"\n"), std::string::npos) << detailed;
}

TEST(Listing, DetailedHeaderFormatsTheTempoAndDivision) {
    struct Case {
        uint16_t format;
        uint32_t tempo;
        uint16_t division;
        const char* expected;
    };
    const Case cases[] = {
        {0, 500000, 96, "Midi format 0 (single multichannel track)\nTempo: 120.00 beats/min\n"
                        "Tact: 4/4\nResolution: 1/384\n"},
        {2, 10000000, 32767, "Midi format 2 (each track is a song)\nTempo:  6.00 beats/min\n"
                             "Tact: 4/4\nResolution: 1/131068\n"},
        {1, 500000, 0xE728, "Midi format 1 (tempo track and channel separated tracks)\n"
                            "Tempo: 120.00 beats/min\nTact: 4/4\n"
                            "Resolution: 25 frames/s, 40 ticks/frame\n"},
    };
    for (const Case& c : cases) {
        Scan scan(header(c.format, 1, c.division) + track(tempo(c.tempo) + note(0, 60) + EOT));
        const std::string listing = scan.listing(true);
        EXPECT_EQ(listing.substr(0, listing.find("Track 1")), c.expected);
    }
}

// Several windows of notes and controller changes, some with running
// status, among events that the scan reads one by one (programs, the
// controller that may begin a pitch bend range): each record counts them
// all and keeps the first value of each controller.
TEST(TrackList, CountsEveryEventOfManyWindowsOfMixedEvents) {
    Bytes events;
    uint32_t notes = 0, events_ = 0;
    uint64_t ticks = 0;
    int16_t volume[4] = {-1, -1, -1, -1}, reverb[4] = {-1, -1, -1, -1},
            program[4] = {-1, -1, -1, -1};
    uint8_t status = 0;
    for (int i = 0; i < 3000; ++i) {
        const uint8_t delta = uint8_t(i % 7 == 0 ? 0x7F : i % 3);
        const uint8_t channel = uint8_t(i % 4), value = uint8_t(i % 128);
        Bytes message;
        switch (i % 6) {
        case 0: message = {uint8_t(0x90 | channel), value, uint8_t(i % 5 ? 64 : 0)}; break;
        case 1: message = {uint8_t(0x80 | channel), value, 0x40}; break;
        case 2: message = {uint8_t(0xB0 | channel), 7, value}; break;
        case 3: message = {uint8_t(0xB0 | channel), 101, 0}; break;
        case 4: message = {uint8_t(0xB0 | channel), 91, value}; break;
        default: message = {uint8_t(0xC0 | channel), value}; break;
        }
        if (i % 6 == 0 && i % 5) ++notes;
        if (i % 6 == 2 && volume[channel] < 0) volume[channel] = value;
        if (i % 6 == 4 && reverb[channel] < 0) reverb[channel] = value;
        if (i % 6 == 5 && program[channel] < 0) program[channel] = value;
        // Running status where the status repeats.
        if (message[0] == status) message.erase(message.begin());
        else status = message[0];
        events = events + Bytes{delta} + message;
        ticks += delta;
        ++events_;
    }
    // On the fast path and on the general one.
    for (bool fast : {true, false}) {
        fastpath = fast;
        Scan scan(header(1, 1, 96) + track(events + EOT));
        fastpath = true;
        const TrackInfo* info = scan->track(1);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->events_, events_ + 1);
        EXPECT_EQ(info->notes_, notes);
        EXPECT_EQ(info->endticks_, ticks);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_EQ(info->used_[channel], 1) << channel;
            EXPECT_EQ(info->volume_[channel], volume[channel]) << channel;
            EXPECT_EQ(info->reverb_[channel], reverb[channel]) << channel;
            EXPECT_EQ(info->program_[channel], program[channel]) << channel;
        }
        EXPECT_EQ(info->used_[4], 0);
    }
}

// A track that the file cuts inside an event after runs of plain ones: its
// record counts every event before the cut one, on both paths of the reader.
TEST(TrackList, CountsADamagedTrackUpToTheEventItFailedOn) {
    const Bytes events = note(0, 60) + note(1, 62) + control(2, 10, 5) + control(3, 93, 7) +
                         Bytes{0x10, 0x92, 0x40};
    Bytes bytes = header(0, 1, 96) + track(events + Bytes{0x64} + EOT);
    bytes.resize(bytes.size() - 1 - EOT.size());
    for (bool fast : {true, false}) {
        fastpath = fast;
        Scan scan(bytes, TrackList::QUIETERRORS | TrackList::TIMELINES);
        fastpath = true;
        EXPECT_TRUE(scan->errorseen()) << fast;
        const TrackInfo* info = scan->track(1);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->events_, 6u) << fast;
        EXPECT_EQ(info->notes_, 2u) << fast;
        EXPECT_EQ(info->endticks_, 2u * 96 + 0x10) << fast;
        EXPECT_EQ(info->channel_, MULTICHANNEL) << fast;
        for (int16_t c = 0; c < 16; ++c) EXPECT_EQ(info->used_[c], c < 4) << c;
        EXPECT_EQ(info->balance_[2], 5) << fast;
        EXPECT_EQ(info->chorus_[3], 7) << fast;
        ASSERT_NE(info->timeline_, nullptr);
        uint64_t starts = 0;
        for (uint64_t count : info->timeline_->columns()) starts += count;
        EXPECT_EQ(starts, 2u) << fast;
    }
}

}  // namespace

namespace {

// A text event that fills the start of a track beyond the reader's window.
Bytes longtext() { return text(0x01, std::string(1100, 'x')); }

// A format 1 file of n tracks whose tempo comes in its second track and
// whose error in its last: a JSON line, printed as the file is read (more
// than 256 tracks) or at its end, tells both from its first track on.
Bytes latetempoandfault(int n) {
    const Bytes later = tempo(250000);   // after 96 ticks: its delta time replaced
    Bytes file = header(1, uint16_t(n), 96) + track(name("First") + note(0, 60) + EOT) +
                 track(Bytes{0x60} + Bytes(later.begin() + 1, later.end()) + EOT);
    for (int k = 3; k < n; ++k) file = std::move(file) + track(note(uint8_t(k % 16), 60) + EOT);
    return std::move(file) + track(note(1, 60) + Bytes{0x00, 0x3C, 0x40});
}

}  // namespace

TEST(TrackList, TakesTheChannelsOfEveryChannelMessageOfTheWholeTrack) {
    const Bytes bend{0x00, 0xE4, 0x00, 0x40};
    const Bytes pressure{0x00, 0xD6, 0x20};
    const Bytes keypressure{0x00, 0xA7, 0x3C, 0x20};
    struct Case {
        Bytes events;
        int16_t channel;
        std::vector<int> used;
    };
    const Case cases[] = {
        {longtext() + note(0, 60), 0, {0}},
        {longtext() + bend, 4, {4}},
        {note(0, 60) + longtext() + note(3, 60), MULTICHANNEL, {0, 3}},
        {note(0, 60) + bend, MULTICHANNEL, {0, 4}},
        {note(0, 60) + pressure + keypressure, MULTICHANNEL, {0, 6, 7}},
        {longtext(), NOCHANNEL, {}},
    };
    for (const Case& c : cases) {
        Scan scan(header(0, 1, 96) + track(c.events + EOT));
        const TrackInfo* t = scan->track(1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->channel_, c.channel) << c.events.size();
        for (int16_t ch = 0; ch < 16; ++ch) {
            const bool used = std::find(c.used.begin(), c.used.end(), ch) != c.used.end();
            EXPECT_EQ(t->used_[ch], used) << ch;
        }
    }
    Scan scan(header(0, 1, 96) + track(note(0, 60) + longtext() + bend + EOT));
    EXPECT_EQ(scan.listing(false),
              "Track 1: MULTICHANNEL\n [1]: (default:Piano)\n [5]: (default:Piano)\n");
}

TEST(Listing, PrintedDuringTheScanIsWhatThePrintersPrintAfterIt) {
    using Form = TrackList::Streaming::Form;
    const Bytes bend{0x00, 0xE4, 0x00, 0x40};
    const Bytes files[] = {
        latetempoandfault(3), latetempoandfault(256), latetempoandfault(257),
        header(1, 4, 96) + track(tempo(600000) + EOT) + track(name("Piano") + note(0, 60) + EOT) +
            track(note(3, 60) + longtext() + bend + EOT) + track(note(9, 36) + EOT),
        header(0, 1, 96) + track(name("F\xFCr") + note(0, 60) + note(1, 62) + EOT),
        header(1, 3, 96) + track(EOT) + track(Bytes{0x00, 0xF1, 0x00} + EOT) +
            track(note(2, 60) + EOT) + Bytes{'X', 'F', 'K', 'M', 0, 0, 0, 0},
        header(2, 2, 480) + track(tempo(400000) + note(0, 60) + EOT) + track(note(1, 60) + EOT),
        header(1, 2, 96),
        header(1, 40000, 96),
        Bytes{'R', 'I', 'F', 'F'},
    };
    for (const Bytes& bytes : files) {
        for (Form form : {Form::COMPACT, Form::GRAPH, Form::JSON}) {
            const uint16_t flags = TrackList::QUIETERRORS | TrackList::LISTING |
                                   (form == Form::GRAPH ? TrackList::TIMELINES : 0);
            Scan scan(bytes, flags);
            const std::string after = form == Form::COMPACT ? scan.listing(false)
                                      : form == Form::GRAPH ? scan.graph(false)
                                                            : scan.json();
            ScratchDir dir;
            writefile(dir / "in.mid", bytes);
            const std::string during = printed([&](FILE* f) {
                const TrackList::Streaming streaming{f, form, false, false, "in.mid"};
                TrackList list((dir / "in.mid").c_str(), flags, streaming);
            });
            EXPECT_EQ(during, after) << int(form) << " " << bytes.size();
        }
    }
}

namespace {

// Plain events over many windows: notes and controllers with delta times
// of one and two bytes (longdelta every few events), in running status, on
// channels first to first + channels - 1.
Bytes plainevents(int count, uint32_t longdelta, int every, uint64_t& ticks, uint8_t first = 0,
                  uint8_t channels = 4) {
    Bytes events;
    uint8_t status = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t delta = i % every == 0 ? longdelta : uint32_t(i % 3);
        const uint8_t channel = uint8_t(first + i % channels);
        Bytes message = i % 3 == 2 ? Bytes{uint8_t(0xB0 | channel), 7, uint8_t(i % 128)}
                                   : Bytes{uint8_t(0x90 | channel), uint8_t(i % 128), 64};
        if (message[0] == status) message.erase(message.begin());
        else status = message[0];
        const Bytes bytes = varlen(delta) + message;
        events.insert(events.end(), bytes.begin(), bytes.end());
        ticks += delta;
    }
    return events;
}

// Notes, then the pitch bend range sequence (101 = 0, 100 = 0, 6 = range)
// on channel 2 whose range is a byte above 127: the general path takes it
// as the range, without a warning, where it comes after events a run takes.
Bytes badrange() {
    Bytes events;
    for (int k = 0; k < 20; ++k) events = std::move(events) + note(1, uint8_t(60 + k));
    return std::move(events) +
           Bytes{0x00, 0xB1, 101, 0, 0x00, 0xB1, 100, 0, 0x00, 0xB1, 6, 0xC0} + note(1, 60);
}

}  // namespace

// The pass that only measures a file (the first of a listing printed as it
// goes) steps over plain events on the fast path: it tells the same
// lengths, in ticks and milliseconds, and the same first error, as on the
// general path, and the same longest end as the full scan's records.
TEST(TrackList, TheMeasuringPassTellsTheLengthsOfBothPaths) {
    uint64_t short1 = 0, long2 = 0, past32 = 0, cut = 0, zero = 0;
    const Bytes shorttrack = tempo(400000) + plainevents(2000, 200, 5, short1) + tempo(600000);
    const Bytes longtrack = plainevents(5000, 0x3FFF, 5, long2);
    // Sums past 2^32 ticks: the lengths are 64-bit.
    const Bytes huge = plainevents(270000, 0x3FFF, 1, past32);
    Bytes damaged = header(0, 1, 96) + track(plainevents(3000, 90, 5, cut) + Bytes{0x10, 0x92, 0x40});
    damaged.resize(damaged.size() - 1);
    const struct {
        const char* name;
        Bytes bytes;
        uint64_t longest;
    } cases[] = {
        {"format 1, tempos in the shorter track",
         header(1, 2, 96) + track(shorttrack + EOT) + track(longtrack + EOT), std::max(short1, long2)},
        {"format 0 with its tempos", header(0, 1, 96) + track(shorttrack + EOT), short1},
        {"past 2^32 ticks", header(1, 1, 96) + track(huge + EOT), past32},
        {"cut inside an event", damaged, cut + 0x10},   // the delta of the cut one counts
        {"no plain event", header(1, 1, 96) + track(plainevents(0, 0, 1, zero) + EOT), 0},
    };
    ASSERT_GT(past32, uint64_t{1} << 32);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scan full(c.bytes, TrackList::QUIETERRORS);
        uint64_t recorded = 0;
        for (int16_t n = 1; n <= full->getntracks(); ++n)
            if (const TrackInfo* info = full->track(n)) recorded = std::max(recorded, info->endticks_);
        EXPECT_EQ(recorded, c.longest);
        fastpath = false;
        Scan general(c.bytes, TrackList::LENGTHONLY);
        fastpath = true;
        Scan fast(c.bytes, TrackList::LENGTHONLY);
        EXPECT_EQ(fast->lengthticks(), c.longest);
        EXPECT_EQ(general->lengthticks(), c.longest);
        EXPECT_EQ(fast->lengthms(), general->lengthms());
        EXPECT_EQ(fast->lengthms(), full->lengthms());
        EXPECT_EQ(fast->errorseen(), full->errorseen());
        EXPECT_EQ(general->errorseen(), full->errorseen());
        if (full->errorseen()) {
            EXPECT_STREQ(fast->scanerror(), full->scanerror());
            EXPECT_STREQ(general->scanerror(), full->scanerror());
        }
    }
}

// A copy's scan steps over plain events on the fast path, keeping only
// their channels and times: on both paths its records tell what the full
// scan's do of everything a copy's order and its parts' names read.
TEST(TrackList, TheCopysScanKeepsWhatTheOrderNeedsOnBothPaths) {
    uint64_t ticks = 0;
    // Channels that only stepped-over events use: the quick look at the
    // chunk's start sees the first of them at most.
    const Bytes first = name("Piano") + tempo(400000) + program(0, 5) +
                        plainevents(3000, 200, 7, ticks) + tempo(600000) + EOT;
    const Bytes second = Bytes{0x00} + sysexdump(40) + program(9, 3) +
                         plainevents(4000, 0x3FFF, 5, ticks, 8, 3) + EOT;
    const Bytes lateother = program(2, 1) + plainevents(2500, 3, 9, ticks, 6, 1) + EOT;
    const Bytes onechannel = plainevents(2500, 90, 4, ticks, 11, 1) + EOT;
    // One note on channel 8 among those of channel 7, after some of them:
    // where a run takes it, only the run can tell its channel.
    const auto stray = [&ticks](int before) {
        return plainevents(before, 3, 9, ticks, 6, 1) + Bytes{0x00, 0x97, 60, 64} +
               plainevents(500, 3, 9, ticks, 6, 1) + EOT;
    };
    Bytes cut = header(0, 1, 96) + track(plainevents(3000, 90, 5, ticks, 1, 2) + Bytes{0x10, 0x92, 0x40});
    cut.resize(cut.size() - 1);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"format 1, four tracks",
         header(1, 4, 96) + track(first) + track(second) + track(lateother) + track(onechannel)},
        {"format 0, its own tempos", header(0, 1, 96) + track(first)},
        {"a track cut inside an event", cut},
        {"format 2 past the header's count", header(2, 1, 480) + track(second) + track(onechannel)},
        {"a channel that one event uses",
         header(1, 5, 96) + track(stray(1)) + track(stray(2)) + track(stray(3)) + track(stray(100)) +
             track(stray(1000))},
        {"a pitch bend range above 127", header(1, 1, 96) + track(badrange() + EOT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each scan tells the same warnings, too.
        ::testing::internal::CaptureStderr();
        Scan full(c.bytes, TrackList::QUIETERRORS);
        const std::string warnings = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        fastpath = false;
        Scan general(c.bytes, TrackList::QUIETERRORS | TrackList::CHANNELSONLY);
        fastpath = true;
        Scan fast(c.bytes, TrackList::QUIETERRORS | TrackList::CHANNELSONLY);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), warnings + warnings);
        for (TrackList* scan : {&*general, &*fast}) {
            SCOPED_TRACE(scan == &*fast ? "fast path" : "general path");
            EXPECT_EQ(scan->errorseen(), full->errorseen());
            if (full->errorseen()) {
                EXPECT_STREQ(scan->scanerror(), full->scanerror());
            }
            EXPECT_EQ(scan->lengthticks(), full->lengthticks());
            EXPECT_EQ(scan->lengthms(), full->lengthms());
            ASSERT_EQ(scan->getntracks(), full->getntracks());
            for (int16_t n = 1; n <= full->getntracks(); ++n) {
                const TrackInfo* want = full->track(n);
                const TrackInfo* got = scan->track(n);
                ASSERT_EQ(got == nullptr, want == nullptr) << n;
                if (want == nullptr) continue;
                EXPECT_EQ(got->channel_, want->channel_) << n;
                EXPECT_TRUE(std::equal(got->used_, got->used_ + 16, want->used_)) << n;
                EXPECT_TRUE(std::equal(got->program_, got->program_ + 16, want->program_)) << n;
                EXPECT_STREQ(got->name(), want->name()) << n;
                EXPECT_EQ(got->sysex_, want->sysex_) << n;
                EXPECT_EQ(got->startpos_, want->startpos_) << n;
                EXPECT_EQ(got->endticks_, want->endticks_) << n;
                EXPECT_EQ(got->endms_, want->endms_) << n;
            }
        }
    }
    // The full scan does see channels the quick look did not.
    Scan full(header(1, 4, 96) + track(first) + track(second) + track(lateother) + track(onechannel));
    EXPECT_EQ(full->track(3)->channel_, MULTICHANNEL);
    EXPECT_EQ(full->track(4)->channel_, 11);
    EXPECT_EQ(full->track(2)->used_[10], 1);
    Scan strays(header(1, 1, 96) + track(stray(100)));
    EXPECT_EQ(strays->track(1)->used_[7], 1);
}

// Every form of the streamed listing tells the same warnings of a file, in
// the same order: the JSON line printed as it is read, which has them from
// its first pass so that none falls inside the line, and the one printed
// at the file's end as well as the text forms, which have them from the
// listing's pass.
TEST(Listing, EveryFormTellsTheSameWarnings) {
    using Form = TrackList::Streaming::Form;
    const Bytes afterend = note(0, 60) + EOT + note(0, 62) + EOT;
    const Bytes pause{0x8F, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40};
    const Bytes baddata = note(1, 60) + Bytes{0x00, 0x91, 0x3C, 0xC0, 0x00, 0xB1, 0x07, 0x90};
    Bytes cut = track(note(2, 60) + Bytes{0x00, 0xFF, 0x01, 0x10, 'a', 'b'});
    const std::vector<Bytes> damaged = {track(afterend), track(pause + EOT), track(baddata + EOT),
                                        cut, track(badrange() + EOT)};
    for (const size_t padding : {size_t(0), size_t(300)}) {
        for (const uint16_t division : {uint16_t(96), uint16_t(0)}) {
            SCOPED_TRACE(std::to_string(padding) + " more tracks, division " +
                         std::to_string(division));
            Bytes bytes = header(1, uint16_t(damaged.size() * 2 + padding), division);
            for (size_t k = 0; k < padding; ++k) bytes = std::move(bytes) + track(EOT);
            for (const Bytes& t : damaged) bytes = std::move(bytes) + t + track(note(3, 64) + EOT);
            ScratchDir dir;
            writefile(dir / "in.mid", bytes);
            std::vector<std::string> told;
            for (const Form form : {Form::COMPACT, Form::GRAPH, Form::JSON}) {
                for (const uint16_t timelines : {uint16_t(0), TrackList::TIMELINES}) {
                    ::testing::internal::CaptureStderr();
                    printed([&](FILE* out) {
                        const TrackList::Streaming streaming{out, form, false, false, "in.mid"};
                        FILE* f = std::fopen((dir / "in.mid").c_str(), "rb");
                        ASSERT_NE(f, nullptr);
                        TrackList list((dir / "in.mid").c_str(), f, timelines | TrackList::QUIETERRORS,
                                       streaming, "in.mid");
                        std::fclose(f);
                    });
                    told.push_back(::testing::internal::GetCapturedStderr());
                }
            }
            EXPECT_NE(told[0].find("in.mid: warning: events after the end of track left out\n"),
                      std::string::npos)
                << told[0];
            for (size_t i = 1; i < told.size(); ++i) EXPECT_EQ(told[i], told[0]) << i;
        }
    }
}
