// Fuzz target: the scan of any input into a TrackList, then every form of
// the listing. Oracle: the JSON line parses as one JSON value, no text
// form holds a control character other than its line breaks, and the
// listing printed during the scan (as the tool prints it) is what the
// printers print after it; and the scan on the general path of the reader
// lists the same as on its fast path, every field of every record the same;
// a copy's scan, which steps over the plain events, keeps the same of what
// a copy reads.
#include <algorithm>
#include <cctype>
#include <iterator>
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

// Every field of two records, the name and the timeline's columns
// included.
bool samerecord(const TrackInfo& a, const TrackInfo& b) {
    const auto same = [](const int16_t(&x)[16], const int16_t(&y)[16]) {
        return std::equal(std::begin(x), std::end(x), std::begin(y));
    };
    const bool timelines = (a.timeline_ == nullptr) == (b.timeline_ == nullptr) &&
                           (a.timeline_ == nullptr || a.timeline_->columns() == b.timeline_->columns());
    return std::string(a.name()) == b.name() && a.channel_ == b.channel_ &&
           same(a.program_, b.program_) && same(a.volume_, b.volume_) &&
           same(a.balance_, b.balance_) && same(a.chorus_, b.chorus_) &&
           same(a.reverb_, b.reverb_) &&
           std::equal(std::begin(a.used_), std::end(a.used_), std::begin(b.used_)) &&
           a.startpos_ == b.startpos_ && a.length_ == b.length_ && a.events_ == b.events_ &&
           a.notes_ == b.notes_ && a.sysex_ == b.sysex_ && a.endticks_ == b.endticks_ &&
           a.endms_ == b.endms_ && a.lyrics_ == b.lyrics_ && a.texts_ == b.texts_ && timelines;
}

// The fields that a copy's scan (CHANNELSONLY) keeps as the full scan does.
bool samecopyfields(const TrackInfo& a, const TrackInfo& b) {
    return std::string(a.name()) == b.name() && a.channel_ == b.channel_ &&
           std::equal(std::begin(a.program_), std::end(a.program_), std::begin(b.program_)) &&
           std::equal(std::begin(a.used_), std::end(a.used_), std::begin(b.used_)) &&
           a.startpos_ == b.startpos_ && a.length_ == b.length_ && a.sysex_ == b.sysex_ &&
           a.endticks_ == b.endticks_ && a.endms_ == b.endms_;
}

// Aborts unless both scans have a record for the same tracks, each the same
// as same tells.
template <typename Same>
void samerecords(const TrackList& a, const TrackList& b, Same same) {
    for (int32_t n = 1; n <= a.getntracks(); ++n) {
        const TrackInfo* x = a.track(static_cast<int16_t>(n));
        const TrackInfo* y = b.track(static_cast<int16_t>(n));
        if ((x == nullptr) != (y == nullptr) || (x != nullptr && !same(*x, *y))) std::abort();
    }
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
    // The scan on the general path tells the same.
    fastpath = false;
    TrackList general(fuzzinput(data, size),
                      TrackList::TIMELINES | TrackList::QUIETERRORS | TrackList::LISTING);
    fastpath = true;
    if (printed([&](FILE* f) { general.print(f, true); }) != detailed ||
        printed([&](FILE* f) { general.printgraph(f, false); }) != graph ||
        printed([&](FILE* f) { general.printjson(f, "in.mid"); }) != json)
        std::abort();
    samerecords(list, general, samerecord);
    // A copy's scan is no listing's: it does not tell of a header count
    // above 32767 (read as negative), which the copy refuses by itself.
    const TrackList copyscan(fuzzinput(data, size), TrackList::QUIETERRORS | TrackList::CHANNELSONLY);
    const bool sameerror = list.getntracks() < 0 ||
                           (copyscan.errorseen() == list.errorseen() &&
                            (!list.errorseen() || std::string(copyscan.scanerror()) == list.scanerror()));
    if (!sameerror || copyscan.getntracks() != list.getntracks() ||
        copyscan.chunks().size() != list.chunks().size())
        std::abort();
    samerecords(list, copyscan, samecopyfields);
    const char* input = fuzzinput(data, size);
    using Form = TrackList::Streaming::Form;
    const std::pair<Form, const std::string*> forms[] = {
        {Form::COMPACT, &compact}, {Form::GRAPH, &graph}, {Form::JSON, &json}};
    for (const auto& entry : forms) {
        // Not a structured binding: a lambda may not capture one before C++20's
        // last revision, which Clang 14 lacks.
        const Form form = entry.first;
        const std::string* after = entry.second;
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
