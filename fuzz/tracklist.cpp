// Fuzz target: the scan of any input into a TrackList, then every form of
// the listing. Oracle: the JSON line parses as one JSON value, no text
// form holds a control character other than its line breaks, and the
// listing printed during the scan (as the tool prints it) is what the
// printers print after it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "fuzzfiles.h"
#include "jsoncheck.h"
#include "mtrack.h"

namespace {

template <typename Printer>
std::string printed(Printer print) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (f == nullptr) std::abort();
    print(f);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

bool onlylinebreaks(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrackList list(fuzzinput(data, size),
                   TrackList::TIMELINES | TrackList::QUIETERRORS | TrackList::LISTING);
    const std::string compact = printed([&](FILE* f) { list.print(f, false); });
    const std::string detailed = printed([&](FILE* f) { list.print(f, true); });
    const std::string graph = printed([&](FILE* f) { list.printgraph(f, false); });
    const std::string json = printed([&](FILE* f) { list.printjson(f, "in.mid"); });
    if (!onlylinebreaks(compact) || !onlylinebreaks(detailed) || !onlylinebreaks(graph))
        std::abort();
    if (json.empty() || json.back() != '\n' || json.find('\n') != json.size() - 1 ||
        !JsonCheck::valid(std::string_view(json).substr(0, json.size() - 1)))
        std::abort();
    const char* input = fuzzinput(data, size);
    using Form = TrackList::Streaming::Form;
    const std::pair<Form, const std::string*> forms[] = {
        {Form::COMPACT, &compact}, {Form::GRAPH, &graph}, {Form::JSON, &json}};
    for (const auto& [formof, after] : forms) {
        const Form form = formof;   // clang before 16 cannot capture a structured binding
        const std::string during = printed([&](FILE* f) {
            const TrackList::Streaming streaming{f, form, false, false, "in.mid"};
            TrackList streamed(input, TrackList::TIMELINES | TrackList::QUIETERRORS, streaming);
        });
        if (during != *after) std::abort();
    }
    for (int32_t n = 0; n <= list.getntracks() + 1; ++n) {
        if (const TrackInfo* info = list.track(static_cast<int16_t>(n))) {
            if (info->channel_ >= -2 && info->channel_ <= 15) channeltext(info->channel_);
        }
    }
    return 0;
}
