// -preview: the copy is made into an anonymous temporary file, which the
// listing then reads as it reads any file; so the preview shows what the
// copy holds, not what the options are thought to make of it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "arrangement.h"
#include "listfiles.h"
#include "preview.h"
#include "sortmidi.h"
#include "tempfiles.h"

namespace {

// "3", "1 and 2", "1, 2 and 3": the channels of bits, as the listing
// shows them.
std::string channellist(uint16_t bits) {
    std::vector<int16_t> channels;
    for (int16_t c = 0; c < 16; ++c)
        if (bits >> c & 1u) channels.push_back(static_cast<int16_t>(c + 1));
    std::string text;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (i > 0) text += i + 1 == channels.size() ? " and " : ", ";
        text += std::to_string(channels[i]);
    }
    return text;
}

// The source channels of a channel part: those -split took it from.
uint16_t partsources(const TrackPart& part) {
    return part.sources != 0 ? part.sources : static_cast<uint16_t>(1u << part.part);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// A stream of its own for writing f, which the writer closes when done.
FILE* writingstream(FILE* f) {
    const int fd = dup(fileno(f));
    FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr && fd >= 0) close(fd);
    return stream;
}

// Per track of the copy, the parts it is made of.
std::vector<std::vector<TrackPart>> copytracks(const Arrangement& arrangement, bool flatten) {
    std::vector<std::vector<TrackPart>> tracks;
    if (flatten) {
        if (!arrangement.tracks.empty()) tracks.push_back(arrangement.tracks);
        return tracks;
    }
    for (const TrackPart& part : arrangement.tracks) tracks.push_back({part});
    return tracks;
}

}  // namespace

std::string origintext(const TrackPart& part) {
    // Appended piece by piece: GCC 12 takes a literal put before a
    // temporary string for an overflow.
    std::string text;
    if (part.part == OTHEREVENTS) {
        text = "other events of ";
    } else if (part.part >= 0) {
        const uint16_t sources = partsources(part);
        text = (sources & (sources - 1)) == 0 ? "channel " : "channels ";
        text += channellist(sources);
        text += " of ";
    }
    text += "track ";
    text += std::to_string(part.source);
    return text;
}

std::string originjson(const TrackPart& part) {
    std::string json = "{\"track\":";
    json += std::to_string(part.source);
    if (part.part == OTHEREVENTS) json += ",\"other_events\":true";
    if (part.part >= 0) {
        const uint16_t sources = partsources(part);
        const char* separator = "[";
        json += ",\"channels\":";
        for (int16_t c = 0; c < 16; ++c) {
            if (!(sources >> c & 1u)) continue;
            json += separator;
            json += std::to_string(c + 1);
            separator = ",";
        }
        json += "]";
    }
    json += "}";
    return json;
}

int previewmidi(const TrackList& info, const Options& options, const Source& source) {
    Arrangement arrangement;
    if (!arrangecopy(info, options, source, arrangement)) return 1;

    // Gone from its folder from the start: nothing is left behind, whatever
    // ends the run.
    errno = 0;
    const std::unique_ptr<FILE, FileCloser> copy(std::tmpfile());
    FILE* stream = copy ? writingstream(copy.get()) : nullptr;
    if (stream == nullptr) {
        std::fprintf(stderr, "could not create a temporary file for the preview: %s\n",
                     reason(errno).c_str());
        return 1;
    }
    const bool written = writecopyto(info, options, arrangement, source, stream);
    if (written) reportleftout(info, options, source);
    std::fflush(stderr);   // the copy's messages before the listing
    if (!written) return 1;

    const std::vector<std::vector<TrackPart>> tracks = copytracks(arrangement, options.flatten);
    // What the copy's reading would warn of, the source's scan and the copy
    // have told already.
    const uint16_t scanflags = listingscanflags(options) | TrackList::QUIETWARNINGS;
    const ListingLook look = listinglook(options);
    if (options.json) {
        TrackList::Streaming streaming = listingstreaming(options, look, stdout, options.srcfile);
        streaming.trackfields = [&tracks](FILE* out, int16_t n) {
            if (n < 1 || static_cast<size_t>(n) > tracks.size()) return;
            const char* separator = "";
            std::fputs(",\"from\":[", out);
            for (const TrackPart& part : tracks[static_cast<size_t>(n - 1)]) {
                std::fprintf(out, "%s%s", separator, originjson(part).c_str());
                separator = ",";
            }
            std::fputs("]", out);
        };
        const TrackList list(source.name(), copy.get(), scanflags, streaming);
        return standardoutputwritten() ? 0 : 1;
    }
    // The listing as -track prints it, each track's line ending in where
    // the track comes from.
    TrackList::Streaming streaming = listingstreaming(options, look, stdout, options.srcfile);
    streaming.lineend = [&tracks](int16_t n) {
        std::string text;
        if (n < 1 || static_cast<size_t>(n) > tracks.size()) return text;
        for (const TrackPart& part : tracks[static_cast<size_t>(n - 1)]) {
            text += text.empty() ? "(" : ", ";
            text += origintext(part);
        }
        if (!text.empty()) text += ")";
        return text;
    };
    const TrackList list(source.name(), copy.get(), scanflags, streaming);
    return standardoutputwritten() ? 0 : 1;
}
