// The listing for programs: one JSON object per file on one line.
#include <cinttypes>

#include "mtrack.h"

namespace {

// Writes one JSON object per file straight to the stream, in pieces that are valid only in order:
// printjsonhead opens the object and its track array, printjsontrack adds an element,
// printjsontail closes both and ends the line. TrackList::printjson runs that sequence. Names and
// other texts from the file go through printjsonstring, which keeps well-formed UTF-8 and reads
// other high bytes as Latin-1, so the output stays valid whatever the bytes are.
void printcodepoint(FILE* out, unsigned codepoint) {
    switch (codepoint) {
    case '"': std::fputs("\\\"", out); return;
    case '\\': std::fputs("\\\\", out); return;
    case '\b': std::fputs("\\b", out); return;
    case '\f': std::fputs("\\f", out); return;
    case '\n': std::fputs("\\n", out); return;
    case '\r': std::fputs("\\r", out); return;
    case '\t': std::fputs("\\t", out); return;
    default: break;
    }
    // Control characters: C0, DEL and C1.
    if (codepoint < 0x20 || (codepoint >= 0x7F && codepoint <= 0x9F))
        std::fprintf(out, "\\u%04x", codepoint);
    else if (codepoint < 0x80)
        std::fputc(static_cast<int>(codepoint), out);
    else   // a Latin-1 letter, in UTF-8
        std::fprintf(out, "%c%c", 0xC0 | codepoint >> 6, 0x80 | (codepoint & 0x3F));
}

// null, "multi" or the channel shown as 1 to 16.
void printchannelvalue(FILE* out, int16_t channel) {
    if (channel == NOCHANNEL) std::fputs("null", out);
    else if (channel == MULTICHANNEL) std::fputs("\"multi\"", out);
    else std::fprintf(out, "%d", channel + 1);
}

// The sign selects the meaning, and the keys tell the reader which one applies: 480 gives
// {"ticks_per_quarter":480}, a negative value is taken apart by framedivision.
void printdivision(FILE* out, int16_t division) {
    if (division >= 0) {
        std::fprintf(out, "{\"ticks_per_quarter\":%d}", division);
        return;
    }
    const FrameDivision frames = framedivision(division);
    std::fprintf(out, "{\"frames_per_second\":%d,\"ticks_per_frame\":%d}", frames.fps,
                 frames.perframe);
}

void printchannels(FILE* out, const TrackInfo& info) {
    std::fputs("[", out);
    // Empty before the first entry and a comma afterwards: unused channels are skipped, so the
    // index cannot tell which entry is first. With no channel in use the result is [].
    const char* separator = "";
    for (int16_t c = 0; c < 16; ++c) {
        if (!info.used_[c]) continue;
        std::fprintf(out, "%s{\"channel\":%d,\"program\":", separator, c + 1);
        // A negative number means no program was chosen. program is then null, while program_name
        // still gets the default text from programtext.
        if (info.program_[c] >= 0) std::fprintf(out, "%d", info.program_[c]);
        else std::fputs("null", out);
        std::fputs(",\"program_name\":", out);
        printjsonstring(out, programtext(info, c));
        // The standard name of the program chosen; none on the drum channel.
        std::fputs(",\"gm_name\":", out);
        // The test for a negative program comes first, so gmprogramname is not asked about a
        // program that was never set.
        const char* gm = c != DRUMCHANNEL && info.program_[c] >= 0 ? gmprogramname(info.program_[c])
                                                                   : nullptr;
        if (gm != nullptr) printjsonstring(out, gm);
        else std::fputs("null", out);
        std::fputs("}", out);
        separator = ",";
    }
    std::fputs("]", out);
}

void printcolumns(FILE* out, const Timeline* timeline) {
    const Timeline::Columns columns = timeline != nullptr ? timeline->columns() : Timeline::Columns{};
    // The opening bracket is the first separator, so the loop writes it: Columns must hold at
    // least one count. A track without a timeline prints a default-made Columns.
    const char* separator = "[";
    for (uint64_t count : columns) {
        std::fprintf(out, "%s%" PRIu64, separator, count);
        separator = ",";
    }
    std::fputs("]", out);
}

// The chunks of other types, where the file has any.
void printchunks(FILE* out, const std::vector<ChunkInfo>& chunks) {
    if (chunks.empty()) return;
    // The first separator carries the comma, the key and the bracket, so the key is absent when
    // there are no chunks. The early return above is what keeps the closing bracket from standing
    // alone.
    const char* separator = ",\"chunks\":[";
    for (const ChunkInfo& c : chunks) {
        // The four type characters, highest byte first: 0x4D54726B gives "MTrk". They can be any
        // bytes, hence printjsonstring below; a zero byte among them ends the text early.
        const char type[] = {char(c.type >> 24), char(c.type >> 16), char(c.type >> 8),
                             char(c.type), 0};
        std::fprintf(out, "%s{\"type\":", separator);
        printjsonstring(out, type);
        std::fprintf(out, ",\"length\":%" PRIu32 "}", c.length);
        separator = ",";
    }
    std::fputs("]", out);
}

// Leaves the object open: the caller adds further members, each with a leading comma, and the
// closing brace.
void printfilestart(FILE* out, const char* filename, const char* error) {
    std::fputs("{\"file\":", out);
    printjsonstring(out, filename);
    if (error != nullptr) {
        std::fputs(",\"error\":", out);
        printjsonstring(out, error);
    }
}

}  // namespace

void printjsonstring(FILE* out, const char* text) {
    std::fputc('"', out);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const int n = *p < 0x80 ? 0 : utf8length(p);
        if (n == 0) {
            printcodepoint(out, *p++);   // ASCII, or a byte taken as Latin-1
            continue;
        }
        // U+0080 to U+009F are control characters: C2 80 to C2 9F.
        if (n == 2 && p[0] == 0xC2 && p[1] <= 0x9F)
            printcodepoint(out, p[1]);
        else
            std::fwrite(p, 1, static_cast<size_t>(n), out);
        p += n;
    }
    std::fputc('"', out);
}

void printjsonfailure(FILE* stream, const char* filename, const char* error) {
    FILE* out = stream != nullptr ? stream : stdout;
    printfilestart(out, filename, error);
    std::fputs("}\n", out);
}

void TrackList::printjson(FILE* stream, const char* filename) {
    FILE* out = stream != nullptr ? stream : stdout;
    // A file that could not be opened still yields its line, so a reader gets an object for it.
    if (getf() == nullptr) return printjsonfailure(out, filename, "could not open");
    // On false the head has already closed the object and ended the line; anything more would
    // break the JSON. An error met after the header was read appears beside the tracks instead.
    if (!printjsonhead(out, filename, scanerror())) return;
    bool first = true;
    for (int16_t n = 1; n <= tablesize_; ++n) {
        // Entries without information are skipped, but n still counts them, so the printed numbers
        // can have gaps. This is also why first is a flag and not a test for n == 1.
        if (const TrackInfo* info = tracks_[n - 1].get()) {
            printjsontrack(out, n, *info, first);
            first = false;
        }
        // Leaves before ++n would pass the largest int16_t, after which the loop condition could
        // stay true for ever.
        if (n == INT16_MAX) break;
    }
    printjsontail(out);
}

bool TrackList::printjsonhead(FILE* out, const char* filename, const char* error) const {
    printfilestart(out, filename, error);
    if (!headerread_) {
        std::fputs("}\n", out);
        return false;
    }
    std::fprintf(out, ",\"format\":%d,\"division\":", format_);
    printdivision(out, unitsperbeat_);
    // The header's count is unsigned; the reader reads none above 32767.
    std::fprintf(out, ",\"track_count\":%u,\"tracks\":[", static_cast<uint16_t>(ntracks_));
    return true;
}

void TrackList::printjsontrack(FILE* out, int16_t n, const TrackInfo& info, bool first) const {
    std::fprintf(out, "%s{\"number\":%d,\"name\":", first ? "" : ",", n);
    printjsonstring(out, info.name());
    std::fputs(",\"channel\":", out);
    printchannelvalue(out, info.channel_);
    std::fputs(",\"channels\":", out);
    printchannels(out, info);
    std::fprintf(out, ",\"events\":%" PRIu32 ",\"notes\":%" PRIu32 ",\"sysex\":%" PRIu32
                      ",\"end_ticks\":%" PRIu64 ",\"end_ms\":",
                 info.events_, info.notes_, info.sysex_, info.endticks_);
    // A negative time stands for none and becomes null, so that 0 remains a real end time.
    if (info.endms_ >= 0) std::fprintf(out, "%" PRId64, info.endms_);
    else std::fputs("null", out);
    std::fprintf(out, ",\"has_lyrics\":%s,\"has_text\":%s", info.lyrics_ ? "true" : "false",
                 info.texts_ ? "true" : "false");
    if (scanflags_ & TIMELINES) {
        std::fputs(",\"timeline\":", out);
        printcolumns(out, info.timeline_.get());
    }
    // Called while the track's object is still open: what the callback writes must begin with a
    // comma and form whole members.
    if (streaming_ != nullptr && streaming_->trackfields) streaming_->trackfields(out, n);
    std::fputs("}", out);
}

void TrackList::printjsontail(FILE* out) const {
    std::fputs("]", out);
    printchunks(out, chunks_);
    std::fputs("}\n", out);
}
