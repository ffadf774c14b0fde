// The track listing: compact (one line per track, what -track prints) or
// detailed (a file header and one line per property).
#include "mtrack.h"

namespace {

// Prints the tracks as text for people, compact or detailed. TrackList::print walks the track
// numbers, printtrack picks the form, and both forms go through printchannel for what a channel
// plays. channeltext and programtext may return static buffers that their next call overwrites, so
// a result has to be printed before the next is asked for. In the compact form a callback in
// streaming_ can add text to a track's first line before it ends.
FILE* orstdout(FILE* stream) { return stream != nullptr ? stream : stdout; }

// The texts bring their own line end, which closes the first line of the detailed header.
const char* formatdescription(int16_t format) {
    switch (format) {
    case 0: return "(single multichannel track)\n";
    case 1: return "(tempo track and channel separated tracks)\n";
    case 2: return "(each track is a song)\n";
    default: return "(unknown)\n";
    }
}

// A track's name in quotation marks, between two fixed texts.
void printname(FILE* out, const char* before, const char* name, const char* after, bool utf8) {
    std::fprintf(out, "%s\"", before);
    if (utf8) printescapedutf8(out, name);
    else printescaped(out, name);
    std::fprintf(out, "\"%s", after);
}

void printchannelcompact(const TrackInfo& info, int16_t channel, FILE* out) {
    std::fprintf(out, "(%s)", programtext(info, channel));
}

void printchanneldetailed(const TrackInfo& info, int16_t channel, FILE* out) {
    std::fprintf(out, "  program: %s\n", programtext(info, channel));
    // Negative means the file set no value, and the line is left out; 0 is a real setting and is
    // printed.
    if (info.volume_[channel] >= 0)
        std::fprintf(out, "  volume: %d  (0=mute,127=full)\n", info.volume_[channel]);
    if (info.balance_[channel] >= 0)
        std::fprintf(out, "  balance: %d (0=left, 64=mid, 127=right)\n", info.balance_[channel]);
    if (info.chorus_[channel] >= 0)
        std::fprintf(out, "  chorus: %d (0-127)\n", info.chorus_[channel]);
    if (info.reverb_[channel] >= 0)
        std::fprintf(out, "  reverb: %d (0-127)\n", info.reverb_[channel]);
}

}  // namespace

const char* channeltext(int16_t channel) {
    static char buffer[8];
    // Negative values are the two markers, returned as words; 0 to 15 are shown as 1 to 16.
    QUOREL_ASSERT(channel >= MULTICHANNEL && channel <= 15);
    if (channel == MULTICHANNEL) return "MULTICHANNEL";
    if (channel == NOCHANNEL) return "NOCHANNEL";
    std::snprintf(buffer, sizeof buffer, "%d", channel + 1);
    return buffer;
}

// A channel without a program change plays program 0, unless channels
// above the drum channel are drums too on the player's device.
const char* programtext(const TrackInfo& info, int16_t channel) {
    static char buffer[48];
    // Tested first, so a program change on the drum channel does not alter what is shown.
    if (channel == DRUMCHANNEL) return "Drums";
    if (info.program_[channel] >= 0) return programname(info.program_[channel], channel);
    // The name is cut to what fits the buffer. Only this default text is built here; the other
    // results come from elsewhere.
    std::snprintf(buffer, sizeof buffer, channel > DRUMCHANNEL ? "default:%s or Drums?" : "default:%s",
                  programname(0, channel));
    return buffer;
}

void TrackList::printdetailedheader(FILE* out) const {
    std::fprintf(out, "Midi format %d %s", format_, formatdescription(format_));
    // Zero means no tempo is known and would also divide by zero below. tempo_ is in microseconds
    // per quarter note: 700000 gives 85 and a remainder of 500000, times 100 over 700000 is 71, so
    // 85.71. The decimals are cut, not rounded.
    if (tempo_ != 0) {
        const int64_t tempo = tempo_;
        std::fprintf(out, "Tempo: %2d.%02d beats/min\n", static_cast<int>(60000000 / tempo),
                     static_cast<int>((60000000 % tempo) * 100 / tempo));
    }
    if (numerator_ != 0 && denominator_ != 0)
        std::fprintf(out, "Tact: %d/%d\n", numerator_, denominator_);
    // Ticks per quarter note become a fraction of a whole note: 480 prints 1/1920. A division of
    // zero prints no line.
    if (unitsperbeat_ > 0) {
        std::fprintf(out, "Resolution: 1/%ld\n", static_cast<long>(unitsperbeat_) * 4);
    } else if (unitsperbeat_ < 0) {
        const FrameDivision frames = framedivision(unitsperbeat_);
        std::fprintf(out, "Resolution: %d frames/s, %d ticks/frame\n", frames.fps,
                     frames.perframe);
    }
}

void TrackList::print(FILE* stream, bool detailed) {
    FILE* out = orstdout(stream);
    // Without an open file or tracks nothing is printed, not even the header; the JSON listing
    // writes an object in that case.
    if (getf() == nullptr || ntracks_ <= 0) return;
    if (detailed) printdetailedheader(out);
    for (int16_t n = 1; n <= ntracks_; ++n) {
        printtrack(n, out, detailed);
        // The same stop as in printjson: n must not be raised beyond the largest int16_t.
        if (n == INT16_MAX) break;
    }
}

void TrackList::printtrack(int16_t n, FILE* stream, bool detailed) {
    const TrackInfo* info = track(n);
    if (info == nullptr) return;
    if (detailed)
        printtrackdetailed(n, *info, orstdout(stream));
    else
        printtrackcompact(n, *info, orstdout(stream));
}

void TrackList::printchannel(int16_t n, int16_t channel, FILE* stream, bool detailed) {
    const TrackInfo* info = track(n);
    // The range test must come before used_ is indexed: the track printers pass channel_ as it is,
    // which may be NOCHANNEL.
    if (info == nullptr || channel < 0 || channel > 15 || !info->used_[channel]) return;
    if (detailed)
        printchanneldetailed(*info, channel, orstdout(stream));
    else
        printchannelcompact(*info, channel, orstdout(stream));
}

// An empty name alone is not enough: only the first track of a format 1 file is called the tempo
// track.
bool TrackList::unnamedtempotrack(int16_t n, const TrackInfo& info) const {
    return format_ == 1 && n == 1 && info.name()[0] == 0;
}

void TrackList::printtrackcompact(int16_t n, const TrackInfo& info, FILE* out) {
    std::fprintf(out, "Track %d", n);
    // A track on one channel or none takes a single line; one on several gets a heading and a line
    // for each channel in use.
    if (info.channel_ != MULTICHANNEL) {
        std::fprintf(out, " [%s]: ", channeltext(info.channel_));
        if (unnamedtempotrack(n, info))
            std::fprintf(out, "tempo track ");
        else
            printname(out, "", info.name(), " ", utf8names_);
        printchannel(n, info.channel_, out, false);
        // Without a program in parentheses, the line ends in its blank.
        const bool program = info.channel_ >= 0 && info.channel_ < 16 && info.used_[info.channel_];
        printlineend(n, out, program);
        std::fprintf(out, "\n");
        return;
    }
    // The name of a track on several channels is left out.
    std::fprintf(out, ": %s", channeltext(info.channel_));
    // The heading ends without a blank, so added text needs one.
    printlineend(n, out, true);
    std::fprintf(out, "\n");
    for (int16_t c = 0; c < 16; ++c) {
        if (!info.used_[c]) continue;
        std::fprintf(out, " [%s]: ", channeltext(c));
        printchannel(n, c, out, false);
        std::fprintf(out, "\n");
    }
}

void TrackList::printlineend(int16_t n, FILE* out, bool blankneeded) const {
    if (streaming_ == nullptr || !streaming_->lineend) return;
    const std::string text = streaming_->lineend(n);
    // An empty text adds nothing, not even the blank, so such lines look as they do without a
    // callback.
    if (!text.empty()) std::fprintf(out, "%s%s", blankneeded ? " " : "", text.c_str());
}

void TrackList::printtrackdetailed(int16_t n, const TrackInfo& info, FILE* out) {
    std::fprintf(out, "Track %d:\n  channel: %s\n", n, channeltext(info.channel_));
    // Here the name is printed for tracks on several channels too, unlike in the compact form. A
    // nameless track that is not the tempo track gets no line for it.
    if (info.name()[0] != 0)
        printname(out, "  name: ", info.name(), "\n", utf8names_);
    else if (unnamedtempotrack(n, info))
        std::fprintf(out, "  tempo track\n");
    // With NOCHANNEL, printchannel returns at once, and the track shows just its channel and name
    // lines.
    if (info.channel_ != MULTICHANNEL) {
        printchannel(n, info.channel_, out, true);
        return;
    }
    for (int16_t c = 0; c < 16; ++c) {
        if (!info.used_[c]) continue;
        std::fprintf(out, "channel %s\n", channeltext(c));
        printchannel(n, c, out, true);
    }
}
