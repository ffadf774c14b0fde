// A reader that overrides every operation and records each call as a line
// of text, e.g. "noteon(0,60,100)", so that tests compare call sequences.
//
//   Recorder r(smf::file({...}));        // bytes, read through a temporary file
//   Recorder r("song.mid");              // a file by name
//   Recorder r(stream);                  // a caller's stream, left open
//   Recorder r(Recorder::IMAGE, bytes);  // a memory image
//   r.run();  EXPECT_EQ(r.calls, (Lines{"header(1,1,96)", ...}));
//   RecorderOf<MidiMultiRead> m(...);    // the same calls of another reader
//
// Data is shown as hex bytes in brackets ("[41 42]"), as "none" for no data,
// and as "<n bytes>" above 16 bytes unless fulldata is set; lastdata keeps
// the bytes of the last call that had any. Text data is shown as a quoted
// string. With passon set, each operation also runs the base version after
// recording (showing, e.g., the default pitch bend range expansion); error
// and warning never print. With located set, every event's line starts
// with the number of the track it came from ("2:noteon(1,60,100)") and a
// note-off's ends with the millisecond time it falls at ("@250"), which
// tells a merged reader's order.
#ifndef TESTS_SUPPORT_RECORDER_H
#define TESTS_SUPPORT_RECORDER_H

#include "quorel.h"
#include "smfbytes.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gccrestrict.h"
#include "support/files.h"
#include "support/smf.h"

using Lines = std::vector<std::string>;

namespace recorder_detail {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

// Holds the temporary stream; a base so that it exists before the reader.
struct StreamHolder {
    explicit StreamHolder(FILE* f = nullptr) : stream(f) {}
    std::unique_ptr<FILE, FileCloser> stream;
};

inline uint8_t* imagecopy(const smf::Bytes& bytes) {
    uint8_t* image = new uint8_t[bytes.size() ? bytes.size() : 1];
    std::copy(bytes.begin(), bytes.end(), image);
    return image;
}

}  // namespace recorder_detail

template <class Base>
class RecorderOf : private recorder_detail::StreamHolder, public Base {
public:
    enum Image { IMAGE };

    explicit RecorderOf(const char* filename, uint8_t load = 0)
        : StreamHolder(), Base(filename, nullptr, load) {}
    explicit RecorderOf(const smf::Bytes& bytes, uint8_t load = 0)
        : StreamHolder(smf::tempfile(bytes)), Base(nullptr, stream.get(), load) {}
    // A caller's stream, left open.
    explicit RecorderOf(FILE* f, uint8_t load = 0) : StreamHolder(), Base(nullptr, f, load) {}
    RecorderOf(Image, const smf::Bytes& bytes)
        : StreamHolder(), Base(recorder_detail::imagecopy(bytes),
                               static_cast<int32_t>(bytes.size()), 1) {}

    Lines calls;
    bool passon = false;
    bool fulldata = false;   // show data of any length byte for byte
    bool located = false;    // events with their track, note-offs with their time
    smf::Bytes lastdata;

    // Calls without those whose line starts with one of the prefixes.
    Lines without(std::initializer_list<const char*> prefixes) const {
        Lines out;
        for (const std::string& line : calls) {
            bool drop = false;
            for (const char* prefix : prefixes) drop = drop || line.rfind(prefix, 0) == 0;
            if (!drop) out.push_back(line);
        }
        return out;
    }

    void setflags(uint16_t flags) { this->flags_ = flags; }

    // The window primitives and the reader's state, open to tests.
    using Base::consume;
    using Base::peek;
    using Base::read16;
    using Base::read24;
    using Base::read32;
    using Base::readbyte;
    using Base::readvarlen;
    using Base::scanchannel;
    using Base::sysexlength;
    using Base::filesize_;
    using Base::image_;
    using Base::bufavail;
    using Base::bufpos;
    using Base::channel_;
    using Base::curpos_;
    using Base::eof_;
    using Base::eventpos_;
    using Base::flags_;
    using Base::format_;
    using Base::msperbeat_;
    using Base::msrest_;
    using Base::mstime_;
    using Base::percent_;
    using Base::status_;
    using Base::tickpos_;
    using Base::timediv_;
    using Base::track_;
    using Base::tracklen_;
    using Base::unitsperbeat_;
    using Base::varlenbytes_;

    void header(int16_t format, int16_t ntracks, int16_t division) override {
        add("header", {format, ntracks, division});
    }
    void trackstart(int16_t track, uint32_t length, int16_t channel) override {
        add("trackstart", {track, int64_t{length}, channel});
    }
    void trackend(int16_t track) override { add("trackend", {track}); }
    void time(uint32_t delta) override { add("time", {int64_t{delta}}); }
    void event(int16_t status, int32_t length, const uint8_t* data) override {
        add("event", {status, length}, data, length);
    }
    void meta(int16_t type, int32_t length, const uint8_t* data) override {
        add("meta", {type, length}, data, length);
    }
GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    void text(int16_t type, int32_t length, const char* name, const uint8_t* data) override {
        std::string line = "text(" + std::to_string(type) + "," + std::to_string(length) + "," +
                           (name ? name : "none") + ",";
        keep(data, length);
        line += data ? "\"" + std::string(data, data + length) + "\"" : "none";
        calls.push_back(where("text") + line + ")");
    }
GCC_RESTRICT_FALSE_POSITIVE_END
    void endoftrack() override { add("endoftrack", {}); }
    void channelprefix(int16_t channel) override { add("channelprefix", {channel}); }
    void port(int16_t port) override { add("port", {port}); }
    void seqnumber(uint16_t number) override { add("seqnumber", {number}); }
    void smpteoffset(int16_t h, int16_t m, int16_t s, int16_t f, int16_t sf) override {
        add("smpteoffset", {h, m, s, f, sf});
    }
    void timesig(int16_t n, int16_t d, int16_t c, int16_t t) override {
        add("timesig", {n, d, c, t});
    }
    void tempo(uint32_t msperbeat) override { add("tempo", {int64_t{msperbeat}}); }
    void keysig(int16_t sf, int16_t minor) override { add("keysig", {sf, minor}); }
    void program(int16_t channel, int16_t program) override { add("program", {channel, program}); }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        add("control", {channel, controller, value});
    }

#define RECORDER_NAMED_CONTROL(op, ...)                  \
    void op(int16_t channel, int16_t value) override {   \
        add(#op, {channel, value});                      \
        if (passon) Base::op(channel, value);            \
    }
    QUOREL_NAMED_CONTROLLERS(RECORDER_NAMED_CONTROL)
    RECORDER_NAMED_CONTROL(pitchbendrange)
#undef RECORDER_NAMED_CONTROL

    void noteon(int16_t c, int16_t n, int16_t v) override { add("noteon", {c, n, v}); }
    void noteoff(int16_t c, int16_t n, int16_t v) override {
        add("noteoff", {c, n, v});
        // Appended piece by piece: a literal before a temporary string is
        // the form GCC reports falsely (gccrestrict.h).
        if (located) calls.back().append("@").append(std::to_string(this->mstime_));
    }
    void pitchbend(int16_t c, int16_t v) override { add("pitchbend", {c, v}); }
    void polyaftertouch(int16_t c, int16_t n, int16_t p) override {
        add("polyaftertouch", {c, n, p});
    }
    void aftertouch(int16_t c, int16_t p) override { add("aftertouch", {c, p}); }
    void songposition(int16_t position) override { add("songposition", {position}); }
    void songselect(int16_t song) override { add("songselect", {song}); }
    void tunerequest() override { add("tunerequest", {}); }
    void clock() override { add("clock", {}); }
    void songstart() override { add("songstart", {}); }
    void songcontinue() override { add("songcontinue", {}); }
    void songstop() override { add("songstop", {}); }
    void activesense() override { add("activesense", {}); }
    void sysex(int32_t length, const uint8_t* data) override {
        add("sysex", {length}, data, length);
    }
    void xgreset() override { add("xgreset", {}); }
    void gmreset() override { add("gmreset", {}); }
    void gsreset() override { add("gsreset", {}); }
    void gsexit() override { add("gsexit", {}); }
    void finished() override { add("finished", {}); }
    void error(const char* message) override { calls.push_back(std::string("error(") + message + ")"); }
    void warning(const char* message) override {
        calls.push_back(std::string("warning(") + message + ")");
    }
    void percent(int16_t progress) override { add("percent", {progress}); }
    void chunk(uint32_t type, uint32_t length) override {
        const char name[] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
        calls.push_back(std::string("chunk(") + name + "," + std::to_string(length) + ")@" +
                        std::to_string(eventpos_));
    }

private:
    // The track an event came from, where located asks for it.
    std::string where(const char* name) const {
        static const char* const notevents[] = {"header", "trackstart", "trackend", "time",
                                               "percent", "finished"};
        if (!located) return "";
        for (const char* other : notevents)
            if (std::string(name) == other) return "";
        return std::to_string(this->track_) + ":";
    }

    void keep(const uint8_t* data, int32_t length) {
        if (data && length > 0) lastdata.assign(data, data + length);
    }

    void add(const char* name, std::initializer_list<int64_t> args, const uint8_t* data = nullptr,
             int32_t length = -1) {
        std::string line = std::string(name) + "(";
        bool first = true;
        for (int64_t arg : args) {
            if (!first) line += ",";
            line += std::to_string(arg);
            first = false;
        }
        if (length >= 0) {
            keep(data, length);
            line += first ? "" : ",";
            line += showdata(data, length);
        }
        calls.push_back(where(name) + line + ")");
    }

GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    std::string showdata(const uint8_t* data, int32_t length) const {
        if (!data) return "none";
        if (length > 16 && !fulldata) return "<" + std::to_string(length) + " bytes>";
        static const char* digits = "0123456789ABCDEF";
        std::string out = "[";
        for (int32_t i = 0; i < length; ++i) {
            if (i) out += " ";
            out += digits[data[i] >> 4];
            out += digits[data[i] & 15];
        }
        return out + "]";
    }
GCC_RESTRICT_FALSE_POSITIVE_END
};

using Recorder = RecorderOf<MidiRead>;

#endif
