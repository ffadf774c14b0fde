// The listing of one or more files (-track): text, text with a timeline
// per track, or JSON lines.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "mtrack.h"
#include "listfiles.h"
#include "options.h"
#include "source.h"
#include "tempfiles.h"

namespace {

// True when out is a terminal whose locale encodes UTF-8; the locale of
// the program itself stays as it was.
bool utf8terminal(FILE* out) {
    if (isatty(fileno(out)) == 0) return false;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

// Lists one file, one of several where told: headed by its name (but for
// JSON lines, which name it), its scan's warnings too; its names in UTF-8
// where told. False when it could not be opened or its scan reported an
// error.
bool listfile(const char* name, const Options& options, const ListingLook& look,
              bool several) {
    const bool heading = several && !options.json;
    Source source(name);
    if (heading) {
        printescaped(stdout, source.name());
        std::fputs(":\n", stdout);
    }
    // The messages on standard error come after what was listed before.
    std::fflush(stdout);
    if (!source.open()) {
        std::fflush(stderr);   // before the next line on standard output
        if (options.json) printjsonfailure(stdout, name, "could not open");
        return false;
    }
    // Each track is printed as soon as it is read: the memory of a listing
    // does not grow with the tracks.
    const TrackList::Streaming streaming = listingstreaming(options, look, stdout, name);
    TrackList info(source.name(), source.stream(), listingscanflags(options), streaming,
                   several ? source.name() : nullptr);
    std::fflush(stderr);
    if (info.getf() == nullptr) {
        if (options.json) printjsonfailure(stdout, name, "could not open");
        std::fflush(stdout);
        std::fprintf(stderr, "could not open %s\n", source.name());
        return false;
    }
    return !info.errorseen();
}

}  // namespace

ListingLook listinglook(const Options& options) {
    const bool utf8 = utf8terminal(stdout);
    return {options.blocks || (options.graph && !options.json && utf8), utf8};
}

uint16_t listingscanflags(const Options& options) {
    uint16_t scanflags = options.graph ? TrackList::TIMELINES : 0;
    // Scan errors belong in the file's JSON object, not beside it.
    if (options.json) scanflags |= TrackList::QUIETERRORS;
    return scanflags;
}

TrackList::Streaming listingstreaming(const Options& options, const ListingLook& look, FILE* out,
                                      const char* name) {
    return {out,
            options.json    ? TrackList::Streaming::JSON
            : options.graph ? TrackList::Streaming::GRAPH
                            : TrackList::Streaming::COMPACT,
            look.blocks, look.utf8, name};
}

bool standardoutputwritten() {
    const int error = std::fflush(stdout) != 0 ? errno : 0;
    if (error == 0 && !std::ferror(stdout)) return true;
    if (error != 0)
        std::fprintf(stderr, "could not write standard output: %s\n", reason(error).c_str());
    else
        std::fputs("could not write standard output\n", stderr);
    return false;
}

int listfiles(std::span<char* const> files, const Options& options) {
    // Printed to /dev/null, the listing would be said to be done.
    if (closedoutput()) return 1;
    const ListingLook look = listinglook(options);
    bool failed = false;
    // Several listings are each headed by their file's name, with a blank
    // line between them.
    const bool several = files.size() > 1;
    for (size_t i = 0; i < files.size(); ++i) {
        if (several && !options.json && i > 0) std::fputc('\n', stdout);
        if (!listfile(files[i], options, look, several)) failed = true;
    }
    // A listing that did not reach its reader is a failure, as a copy is.
    if (!standardoutputwritten()) return 1;
    return failed ? 1 : 0;
}
