// Program, drum-kit and note names.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "quorel.h"

namespace {

// Channel 9 has names only for certain kit numbers, such as 16 for "Dr2"; between them the plain
// number comes back, so 8 gives "8". Off that channel the fallback starts outside 0 to 127.
TEST(Names, Programs) {
    const struct {
        int16_t program;
        int16_t channel;
        const char* name;
    } cases[] = {
        {0, 9, "Dr1"},      {16, 9, "Dr2"},      {25, 9, "Dr3"},     {32, 9, "Dr4"},
        {40, 9, "Dr5"},     {64, 9, "Dr6"},      {24, 9, "Dr7"},     {48, 9, "Dr8"},
        {8, 9, "8"},        {1, 9, "1"},         {-5, 9, "-5"},      {0, 0, "Piano"},
        {6, 1, "Harpsicord"}, {82, 2, "SynCalinope"}, {117, 3, "Tom"}, {126, 4, "Stadium!!"},
        {127, 15, "GunShot"}, {128, 0, "128"},   {-1, 0, "-1"},      {-32768, 0, "-32768"},
        {32767, 10, "32767"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(programname(c.program, c.channel), c.name)
            << "program " << c.program << " on channel " << c.channel;
}

// The first program of each family of eight, as a listing shows it.
TEST(Names, EveryFamilyByItsFirstProgram) {
    // The index is the program divided by eight: index 1 stands for program 8, "Celesta".
    const char* const first[16] = {"Piano",     "Celesta",    "FullOrgan", "ClassicGtr",
                                   "JazzBass",  "Violin",     "Marcato",   "Trumpet",
                                   "SopranoSax", "Piccolo",   "SquareWave", "Fantasia",
                                   "IceRain",   "Sitar",      "MetalBell", "FretNoise"};
    for (int16_t family = 0; family < 16; ++family)
        EXPECT_STREQ(programname(int16_t(family * 8), 0), first[family]) << "family " << family;
}

// Off the drum channel a program is named the same on every channel, and
// no program of the 128 falls back to its number.
TEST(Names, EveryProgramIsNamedOnEveryMelodicChannel) {
    for (int16_t program = 0; program < 128; ++program) {
        // The name is copied, so the later calls in the inner loop cannot change what they are
        // compared with.
        const std::string name = programname(program, 0);
        EXPECT_NE(name, std::to_string(program));
        for (int16_t channel = 1; channel < 16; ++channel) {
            // Here kit names apply: program 0 is "Dr1" on channel 9 but "Piano" elsewhere.
            if (channel == 9) continue;
            EXPECT_EQ(programname(program, channel), name) << program;
        }
    }
}

TEST(Names, NumberBufferIsReused) {
    const char* first = programname(200, 0);
    EXPECT_STREQ(first, "200");
    // The result is dropped on purpose. The pointer from the first call now reads "300", so a
    // caller must copy a number before asking for the next.
    programname(300, 0);
    EXPECT_STREQ(first, "300");
}

// The octave is the note divided by twelve, less one: 61 is 5 * 12 + 1, hence "c#4". Only the low
// eight bits count: 316 is 256 + 60 and reads as 60, and -1 reads as 255, which is 21 * 12 + 3,
// "d#20".
TEST(Names, Notes) {
    const struct {
        int16_t note;
        const char* name;
    } cases[] = {
        {60, "c4"}, {61, "c#4"}, {0, "c-1"}, {1, "c#-1"}, {11, "b-1"}, {69, "a4"},
        {127, "g9"}, {255, "d#20"}, {316, "c4"}, {-1, "d#20"},
    };
    for (const auto& c : cases) EXPECT_STREQ(notename(c.note), c.name) << "note " << c.note;
}

}  // namespace

TEST(Names, GmProgramNamesAreTheStandardOnes) {
    const std::pair<int16_t, const char*> cases[] = {
        {0, "Acoustic Grand Piano"}, {6, "Harpsichord"}, {24, "Acoustic Guitar (nylon)"},
        {48, "String Ensemble 1"}, {70, "Bassoon"}, {81, "Lead 2 (sawtooth)"},
        {109, "Bag pipe"}, {126, "Applause"}, {127, "Gunshot"}};
    for (const auto& [program, name] : cases) EXPECT_STREQ(gmprogramname(program), name) << program;
    // Outside 0 to 127 there is no number to fall back on, unlike programname: the result is null
    // and must be tested before use.
    EXPECT_EQ(gmprogramname(-1), nullptr);
    EXPECT_EQ(gmprogramname(128), nullptr);
    for (int16_t p = 0; p < 128; ++p) ASSERT_NE(gmprogramname(p), nullptr) << p;
}
