// karvel [-track] [-order # ...] [-channel][-moveempty] srcfile.mid dstfile.mid
#include <cstring>

#include "karvel.h"

int main(int argc, char* argv[]) {
    Options options;
    int next = parseoptions(argc, argv, options);
    if (next < 0) return 1;
    if (next >= argc) {
        usage();
        return 1;
    }
    if (options.track) return listfiles(std::span(argv + next, argv + argc), options);
    options.srcfile = argv[next++];

    // A damaged source does not stop the run here: the scan prints its
    // errors and keeps what it found.
    TrackList info(options.srcfile);
    if (info.getf() == nullptr) {
        std::fprintf(stderr, "could not open %s\n", options.srcfile);
        return 1;
    }
    if (next >= argc) {
        usage();
        return 1;
    }
    options.dstfile = argv[next];
    // Writing the copy over its own source would destroy the source.
    if (std::strcmp(options.srcfile, options.dstfile) == 0 ||
        samefile(options.srcfile, options.dstfile)) {
        std::fprintf(stderr, "cannot sort midi to same file\n");
        return 1;
    }
    // Not a MIDI file: the scan has said why; there is nothing to copy.
    if (!info.headerread()) return 1;
    return sortmidi(info, options);
}
