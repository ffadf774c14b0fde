// karvel [-track] [-order # ...] [-channel][-moveempty] srcfile.mid dstfile.mid
#include <cstdlib>
#include <cstring>
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#endif
#include <optional>

#include "arrangement.h"
#include "batch.h"
#include "destination.h"
#include "listfiles.h"
#include "options.h"
#include "preview.h"
#include "sortmidi.h"
#include "source.h"
#include "tempfiles.h"

namespace {

// Standard error fully buffered: a damaged file can warn on every event,
// and a write per line would cost more than the copy. It is flushed before
// every line on standard output and at exit, so that the two streams keep
// the order in which their lines were printed.
void bufferstandarderror() {
    static char buffer[65536];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
#if __has_include(<stdio_ext.h>)
    // The tool runs one thread: its lines need no lock each.
    __fsetlocking(stderr, FSETLOCKING_BYCALLER);
#endif
    // Exit runs this before it flushes standard output.
    std::atexit([] { std::fflush(stderr); });
}

bool toomanynames(int argc, char* argv[], int first) {
    if (argc - first <= 2) return false;
    std::fprintf(stderr, "too many file names:");
    for (int i = first; i < argc; ++i) std::fprintf(stderr, " %s", argv[i]);
    std::fprintf(stderr, "\n");
    usage();
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any file opens: none may take the number of a standard stream.
    openstandarddescriptors();
    cleanuponsignals();
    bufferstandarderror();
    Options options;
    int next = parseoptions(argc, argv, options);
    if (next < 0) return 1;
    std::fflush(stderr);   // anything the options said comes first
    if ((options.help || options.version) && closedoutput()) return 1;
    if (options.help) {
        usage(stdout);
        return 0;
    }
    if (options.version) {
        version();
        return 0;
    }
    if (next >= argc) {
        usage();
        return 1;
    }
    // The preview lists the copy: a listing form given with it is its form.
    if (options.track && !options.preview)
        return listfiles(std::span(argv + next, argv + argc), options);
    if (options.into != nullptr && options.preview) {
        std::fputs("-preview lists the copy of one srcfile: it does not take -into\n", stderr);
        return 1;
    }
    if (options.into != nullptr) return copyinto(std::span(argv + next, argv + argc), options);
    // A third name would be lost, or taken from a file the user meant to
    // sort (karvel -channel *.mid): refuse before anything is read.
    if (toomanynames(argc, argv, next)) return 1;
    // The descriptor a destination names is taken before the run opens
    // files. A preview writes nothing: a destination named is not even
    // opened.
    std::optional<Destination> destination;
    if (next + 1 < argc && !options.preview) destination.emplace(argv[next + 1]);
    return copyfile(options, argv[next], destination ? &*destination : nullptr);
}

int copyfile(const Options& given, const char* srcfile, Destination* destination) {
    Options options = given;
    options.srcfile = srcfile;
    // A copy to standard output owns it: the messages meant for it go to
    // standard error.
    if (destination != nullptr && destination->standardoutput()) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::setvbuf(stdout, nullptr, _IONBF, 0);   // in step with standard error
    }

    Source source(options.srcfile);
    if (!source.open()) return 1;
    // A damaged source does not stop the run here: the scan prints its
    // errors and keeps what it found.
    TrackList info(source.name(), source.stream(), COPYSCAN);
    if (info.getf() == nullptr) {
        std::fprintf(stderr, "could not open %s\n", source.name());
        return 1;
    }
    if (options.preview) {
        if (!info.headerread()) return 1;
        ignorebrokenpipe();
        return previewmidi(info, options, source);
    }
    if (destination == nullptr) {
        usage();
        return 1;
    }
    options.dstfile = destination->argument();
    // Writing the copy over its own source would destroy the source.
    if ((std::strcmp(options.srcfile, options.dstfile) == 0 &&
         std::strcmp(options.srcfile, "-") != 0) ||
        (source.inplace() != nullptr && destination->isfile(*source.inplace()))) {
        std::fprintf(stderr, "cannot sort midi to same file\n");
        return 1;
    }
    // Not a MIDI file: the scan has said why; there is nothing to copy.
    if (!info.headerread()) return 1;
    ignorebrokenpipe();
    return sortmidi(info, options, source, *destination);
}
