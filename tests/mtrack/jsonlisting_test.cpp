// The listing for programs: one JSON object per file, field by field.
#include <gtest/gtest.h>

#include "scan.h"

namespace {

using namespace smf;

// Both byte strings begin with their delta time of 0 and carry their own length byte, so they can
// be joined with other events inside track() without moving the end of the track. GMRESET holds 5
// bytes after its length, the closing F7 among them.
const Bytes GMRESET{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
// Length 3 covers 43, 10 and F7. GMRESET + DUMP + EOT is therefore listed as 3 events, 2 of them
// system-exclusive, ending at tick 0.
const Bytes DUMP{0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7};

// The facts of a track without channels, lyrics or texts.
std::string plain(int number, const std::string& name, int events, int ticks, int ms) {
    // The name goes in as it stands, so a caller passes text that is already escaped for JSON, as
    // the case with control characters does. The time is an int and cannot become null, which is
    // why the case with a division of 0 writes its whole object out.
    return "{\"number\":" + std::to_string(number) + ",\"name\":\"" + name +
           "\",\"channel\":null,\"channels\":[],\"events\":" + std::to_string(events) +
           ",\"notes\":0,\"sysex\":0,\"end_ticks\":" + std::to_string(ticks) +
           ",\"end_ms\":" + std::to_string(ms) + ",\"has_lyrics\":false,\"has_text\":false}";
}

struct JsonCase {
    // Serves both as the printed value of a failing case and as the source of its test name, so no
    // two cases may share it.
    const char* what;
    // The complete file, header included; a damaged or foreign file is given as raw bytes in the
    // same way.
    Bytes file;
    // The complete output with its final newline. The comparison is on the whole string, so the
    // order of the fields counts too.
    std::string json;
};

// GoogleTest finds this function through the namespace of JsonCase, so the two have to stay in the
// same one. Without it a failure would show the raw bytes of the struct instead of the
// description.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.what; }

// Times follow from ticks * tempo / division, in microseconds: 96 ticks at 500000 and 96 a quarter
// give 500 ms, and the 16 ticks of the damaged track give 83.3, listed as 83. In the frame
// divisions the high byte is the negative frame rate: E7 28 is -25 and 40, so 480 ticks are 12
// frames or 480 ms. E3 50 is -29 and 80, so 480 ticks are 6 frames; at 29.97 a second they last
// 200.2 ms, listed as 200, where a plain 29 would give 206.
const JsonCase CASES[] = {
    {"channels, programs and counts",
     header(1, 4, 96) + track(tempo(500000) + EOT) +
         track(name("Piano") + program(0, 0) + note(0, 60) + EOT) +
         track(name("Drums") + note(9, 36) + EOT) +
         track(program(1, 33) + note(1, 40) + note(2, 50) + EOT),
     "{\"file\":\"in.mid\",\"format\":1,\"division\":{\"ticks_per_quarter\":96},"
     "\"track_count\":4,\"tracks\":[" +
         plain(1, "", 2, 0, 0) +
         ",{\"number\":2,\"name\":\"Piano\",\"channel\":1,\"channels\":[{\"channel\":1,"
         "\"program\":0,\"program_name\":\"Piano\",\"gm_name\":\"Acoustic Grand Piano\"}],\"events\":5,\"notes\":1,\"sysex\":0,"
         "\"end_ticks\":96,\"end_ms\":500,\"has_lyrics\":false,\"has_text\":false},"
         "{\"number\":3,\"name\":\"Drums\",\"channel\":10,\"channels\":[{\"channel\":10,"
         "\"program\":null,\"program_name\":\"Drums\",\"gm_name\":null}],\"events\":4,\"notes\":1,\"sysex\":0,"
         "\"end_ticks\":96,\"end_ms\":500,\"has_lyrics\":false,\"has_text\":false},"
         "{\"number\":4,\"name\":\"\",\"channel\":\"multi\",\"channels\":[{\"channel\":2,"
         "\"program\":33,\"program_name\":\"DeepBass\",\"gm_name\":\"Electric Bass (finger)\"},{\"channel\":3,\"program\":null,"
         "\"program_name\":\"default:Piano\",\"gm_name\":null}],\"events\":6,\"notes\":2,\"sysex\":0,"
         "\"end_ticks\":192,\"end_ms\":1000,\"has_lyrics\":false,\"has_text\":false}]}\n"},
    {"a track without events, system-exclusive messages, lyrics and texts",
     header(1, 4, 96) + track({}) + track(GMRESET + DUMP + EOT) +
         track(text(5, "la") + EOT) + track(text(6, "verse") + name("Words") + EOT),
     "{\"file\":\"in.mid\",\"format\":1,\"division\":{\"ticks_per_quarter\":96},"
     "\"track_count\":4,\"tracks\":[" +
         plain(1, "", 0, 0, 0) +
         ",{\"number\":2,\"name\":\"\",\"channel\":null,\"channels\":[],\"events\":3,"
         "\"notes\":0,\"sysex\":2,\"end_ticks\":0,\"end_ms\":0,\"has_lyrics\":false,"
         "\"has_text\":false},"
         "{\"number\":3,\"name\":\"\",\"channel\":null,\"channels\":[],\"events\":2,"
         "\"notes\":0,\"sysex\":0,\"end_ticks\":0,\"end_ms\":0,\"has_lyrics\":true,"
         "\"has_text\":false},"
         "{\"number\":4,\"name\":\"Words\",\"channel\":null,\"channels\":[],\"events\":3,"
         "\"notes\":0,\"sysex\":0,\"end_ticks\":0,\"end_ms\":0,\"has_lyrics\":false,"
         "\"has_text\":true}]}\n"},
    {"a name with control characters, Latin-1 bytes and UTF-8",
     header(0, 1, 96) + track(name("a\n\x1B\x7F\xC3\xA9 \xE9 \xC2\x85\x85 \"q\" \\ \xC0\xAF") +
                              EOT),
     "{\"file\":\"in.mid\",\"format\":0,\"division\":{\"ticks_per_quarter\":96},"
     "\"track_count\":1,\"tracks\":[" +
         plain(1,
               "a\\n\\u001b\\u007f\xC3\xA9 \xC3\xA9 \\u0085\\u0085 \\\"q\\\" \\\\ "
               "\xC3\x80\xC2\xAF",
               2, 0, 0) +
         "]}\n"},
    {"the tempos of format 1 time every track",
     // Track 3 changes the tempo at tick 48, before track 1 changes it at 96:
     // track 2 ends after 48 ticks at 500000, 48 at 1000000, 288 at 250000.
     header(1, 3, 96) +
         track(tempo(500000) + Bytes{0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90} + EOT) +
         track(Bytes{0x00, 0xFF, 0x01, 0x00} + Bytes{0x83, 0x00, 0xFF, 0x01, 0x00} + EOT) +
         track(Bytes{0x30, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40} + EOT),
     "{\"file\":\"in.mid\",\"format\":1,\"division\":{\"ticks_per_quarter\":96},"
     "\"track_count\":3,\"tracks\":[" +
         plain(1, "", 3, 96, 750) + "," +
         std::string("{\"number\":2,\"name\":\"\",\"channel\":null,\"channels\":[],\"events\":3,"
                     "\"notes\":0,\"sysex\":0,\"end_ticks\":384,\"end_ms\":1500,"
                     "\"has_lyrics\":false,\"has_text\":true},") +
         plain(3, "", 2, 48, 250) + "]}\n"},
    {"each track of format 2 keeps its own tempo",
     header(2, 2, 96) + track(tempo(250000) + Bytes{0x60, 0xFF, 0x2F, 0x00}) +
         track(Bytes{0x60, 0xFF, 0x2F, 0x00}),
     "{\"file\":\"in.mid\",\"format\":2,\"division\":{\"ticks_per_quarter\":96},"
     "\"track_count\":2,\"tracks\":[" +
         plain(1, "", 2, 96, 250) + "," + plain(2, "", 1, 96, 500) + "]}\n"},
    {"25 frames a second, 40 ticks a frame",
     header(0, 1, 0xE728) + track(Bytes{0x83, 0x60, 0xFF, 0x2F, 0x00}),
     "{\"file\":\"in.mid\",\"format\":0,\"division\":{\"frames_per_second\":25,"
     "\"ticks_per_frame\":40},\"track_count\":1,\"tracks\":[" +
         plain(1, "", 1, 480, 480) + "]}\n"},
    {"29.97 frames a second, 80 ticks a frame",
     header(0, 1, 0xE350) + track(Bytes{0x83, 0x60, 0xFF, 0x2F, 0x00}),
     "{\"file\":\"in.mid\",\"format\":0,\"division\":{\"frames_per_second\":29,"
     "\"ticks_per_frame\":80},\"track_count\":1,\"tracks\":[" +
         plain(1, "", 1, 480, 200) + "]}\n"},
    {"a division of 0 tells no time",
     header(0, 1, 0) + track(Bytes{0x60, 0xFF, 0x2F, 0x00}),
     "{\"file\":\"in.mid\",\"format\":0,\"division\":{\"ticks_per_quarter\":0},"
     "\"track_count\":1,\"tracks\":[{\"number\":1,\"name\":\"\",\"channel\":null,"
     "\"channels\":[],\"events\":1,\"notes\":0,\"sysex\":0,\"end_ticks\":96,\"end_ms\":null,"
     "\"has_lyrics\":false,\"has_text\":false}]}\n"},
    {"a damaged track: the error and every readable track",
     header(1, 3, 96) + track(EOT) + track(text(1, "x") + Bytes{0x10, 0x3C, 0x40} + EOT) +
         track(EOT),
     "{\"file\":\"in.mid\",\"error\":\"illegal midi command 3C\",\"format\":1,"
     "\"division\":{\"ticks_per_quarter\":96},\"track_count\":3,\"tracks\":[" +
         plain(1, "", 1, 0, 0) +
         ",{\"number\":2,\"name\":\"\",\"channel\":null,\"channels\":[],\"events\":1,"
         "\"notes\":0,\"sysex\":0,\"end_ticks\":16,\"end_ms\":83,\"has_lyrics\":false,"
         "\"has_text\":true}," + plain(3, "", 1, 0, 0) + "]}\n"},
    {"not a MIDI file", Bytes{'R', 'I', 'F', 'F'},
     "{\"file\":\"in.mid\",\"error\":\"missing midi header MThd\"}\n"},
    {"no tracks", header(1, 0, 96),
     "{\"file\":\"in.mid\",\"format\":1,\"division\":{\"ticks_per_quarter\":96},"
     "\"track_count\":0,\"tracks\":[]}\n"},
    {"a count of tracks above 32767", header(1, 65535, 96),
     "{\"file\":\"in.mid\",\"error\":\"the header declares 65535 tracks; at most 32767 can "
     "be read\",\"format\":1,\"division\":{\"ticks_per_quarter\":96},"
     "\"track_count\":65535,\"tracks\":[]}\n"},
};

// The fixture holds no state; each case builds its own Scan. Its tests are registered under the
// suite Cases/Json, so the plain TEST(Json, ...) tests below, which do not use this class, form a
// separate suite and do not clash with it.
class Json : public ::testing::TestWithParam<JsonCase> {};

// One body serves good and damaged files alike, since an error is expected inside the JSON text
// and not as a failed scan.
TEST_P(Json, GivesEachFieldOnOneLine) {
    // TIMELINES is left out here, and accordingly no expected text in the table has a timeline
    // field.
    Scan scan(GetParam().file, TrackList::QUIETERRORS | TrackList::LISTING);
    // Scan::json() passes the fixed name in.mid to the printer, so the path of the scratch
    // directory never enters the comparison.
    EXPECT_EQ(scan.json(), GetParam().json);
}

// GoogleTest accepts only letters, digits and underscores in these names and refuses duplicates,
// so the descriptions must still differ once casename has turned them into names.
INSTANTIATE_TEST_SUITE_P(Cases, Json, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return casename(info.param.what); });

TEST(Json, WithTimelinesGivesEachTracksNoteStartsPerColumn) {
    // Three notes give 6 events and the end of track makes 7. No tempo is set, so the 288 ticks
    // are timed at the default 500000: 3 quarters, 1500 ms.
    Scan scan(header(0, 1, 96) + track(note(0, 60) + note(0, 62) + note(0, 64) + EOT),
              TrackList::TIMELINES);
    // Notes start at ticks 0, 96 and 192 of 288, 4.8 ticks a column.
    std::string columns = "[1";
    // Column 0 is already in the string, so the loop starts at 1 and each step brings its own
    // comma, 60 entries in all. Tick 96 falls in column 96 / 4.8 = 20 and tick 192 in column 40.
    for (int c = 1; c < 60; ++c) columns += c == 20 || c == 40 ? ",1" : ",0";
    // The timeline is expected as the last field of the track, after has_text.
    EXPECT_EQ(scan.json(),
              "{\"file\":\"in.mid\",\"format\":0,\"division\":{\"ticks_per_quarter\":96},"
              "\"track_count\":1,\"tracks\":[{\"number\":1,\"name\":\"\",\"channel\":1,"
              "\"channels\":[{\"channel\":1,\"program\":null,\"program_name\":\"default:Piano\",\"gm_name\":null}],"
              "\"events\":7,\"notes\":3,\"sysex\":0,\"end_ticks\":288,\"end_ms\":1500,"
              "\"has_lyrics\":false,\"has_text\":false,\"timeline\":" + columns + "]}]}\n");
}

TEST(JsonString, KeepsUtf8TakesOtherBytesAsLatin1AndEscapesControls) {
    // The input is a zero-terminated string, so a zero byte inside a text cannot be expressed as a
    // case here.
    struct Case {
        const char* bytes;
        const char* json;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain ~", "\"plain ~\""},
        {"\b\f\n\r\t\x01\x1F\x7F", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f\""},
        {"\"\\/", "\"\\\"\\\\/\""},
        {"\xE2\x82\xAC \xF0\x9F\x8E\xB9", "\"\xE2\x82\xAC \xF0\x9F\x8E\xB9\""},  // euro, keyboard
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u0080\\u009f\xC2\xA0\""},               // C1 controls
        {"\x80\x9F\xA0\xFF", "\"\\u0080\\u009f\xC2\xA0\xC3\xBF\""},               // Latin-1
        {"\xC3(", "\"\xC3\x83(\""},                                               // cut short
        {"\xE0\x80\xAF", "\"\xC3\xA0\\u0080\xC2\xAF\""},                          // overlong
        {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\\u0080\""},                          // surrogate
        {"\xF4\x90\x80\x80", "\"\xC3\xB4\\u0090\\u0080\\u0080\""},                // past U+10FFFF
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the input bytes in the message tell
    // which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(printed([&](FILE* f) { printjsonstring(f, c.bytes); }), c.json) << c.bytes;
}

// Two ways lead to the same short object: the free function, which needs no TrackList, and a list
// whose file could not be opened.
TEST(Json, AFileThatCannotBeOpenedGivesItsErrorOnly) {
    EXPECT_EQ(printed([](FILE* f) { printjsonfailure(f, "gone \"x\".mid", "could not open"); }),
              "{\"file\":\"gone \\\"x\\\".mid\",\"error\":\"could not open\"}\n");
    // The constructor does not throw on a missing file; the list stays usable and its printer
    // reports the error. The name in the output is the one given to printjson, not the path that
    // was tried, and no header fields follow because none were read.
    TrackList missing("/nonexistent/x.mid", TrackList::QUIETERRORS);
    EXPECT_EQ(printed([&](FILE* f) { missing.printjson(f, "x.mid"); }),
              "{\"file\":\"x.mid\",\"error\":\"could not open\"}\n");
}

}  // namespace
