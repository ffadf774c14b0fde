// Fuzz target: MidiCopy of any input into a MidiWrite on a temporary file,
// through a channel map that moves one channel and skips another. When the
// source reads without error and its channel messages hold only 7-bit data
// (the writer passes other data bytes on unmasked, by design), the copy must
// read back without error and with the same number of tracks.
#include <cstdio>
#include <cstdlib>

#include "fuzzfiles.h"
#include "quorel.h"

namespace {

class QuietCopy : public MidiCopy {
public:
    using MidiCopy::MidiCopy;
    bool failed = false;
    void error(const char*) override { failed = true; }
    void warning(const char*) override {}
};

// Reads a file with every channel message delivered raw, to see its bytes.
class Checker : public MidiRead {
public:
    Checker(const char* name) : MidiRead(name, nullptr, 0) {
        flags_ = RAWNOTE | RAWPOLYAFTERTOUCH | RAWCONTROL | RAWPROGRAM | RAWAFTERTOUCH |
                 RAWPITCHBEND;
    }
    const char* firsterror = nullptr;
    bool highdata = false;
    void event(int16_t, int32_t length, const uint8_t* data) override {
        for (int32_t i = 0; i < length; ++i) highdata |= data[i] >= 0x80;
    }
    void error(const char* message) override {
        if (!firsterror) firsterror = message;
    }
    void warning(const char*) override {}
};

bool cleansource(const char* name) {
    Checker check(name);
    return check.run() && !check.firsterror && !check.highdata;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* source = fuzzinput(data, size);
    bool sourcefailed;
    int sourcetracks;
    {
        QuietWrite write(fuzzoutput());
        QuietCopy copy(source, nullptr);
        copy.setdest(&write);
        copy.mapchannel(3, 5);
        copy.skipchannel(9);
        sourcefailed = copy.run() == 0 || copy.failed;
        sourcetracks = copy.getntracks() > 0 ? copy.getntracks() : 0;  // negative: none read
        write.close();
    }
    if (sourcefailed || !cleansource(source)) return 0;
    Checker check(fuzzoutput());
    int ok = check.run();
    if (!ok || check.firsterror || check.getntracks() != sourcetracks) {
        std::fprintf(stderr, "copy of a readable file does not read back: %s, %d tracks of %d\n",
                     check.firsterror ? check.firsterror : "no error", check.getntracks(),
                     sourcetracks);
        std::abort();
    }
    return 0;
}
