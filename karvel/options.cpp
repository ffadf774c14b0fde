// The command line: options before the file names, recognised by their
// first two characters.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "karvel.h"

namespace {

bool startsdigit(const char* arg) {
    return std::isdigit(static_cast<unsigned char>(arg[0])) != 0;
}

// Reads the numbers after -order from argv[i] on. Returns the index of the
// first argument not taken, or -1 after a message.
int readorder(int argc, char* const argv[], int i, Options& options) {
    if (i >= argc || !startsdigit(argv[i]))
        std::fprintf(stderr, "option -order needs tracknumbers as parameters\n");
    for (; i < argc && startsdigit(argv[i]) && options.nwanted < MAXTRACKS; ++i) {
        // Trailing characters are ignored (3x is 3); a value that does not
        // fit the list's 16-bit numbers does not convert.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (errno == ERANGE || end == argv[i] || value > INT16_MAX) {
            std::fprintf(stderr, "parameters of option -order must be numbers between 1 and %d\n",
                         MAXTRACKS);
            return -1;
        }
        if (value <= 0) {
            std::fprintf(stderr, "invalid order number %s (should be 1..%d)\n", argv[i], MAXTRACKS);
            return -1;
        }
        options.wanted[options.nwanted++] = static_cast<int16_t>(value);
    }
    return i;
}

}  // namespace

void usage() {
    std::fprintf(stderr,
                 "usage: karvel [-track] [-order # ...] [-channel][-moveempty] srcfile.mid "
                 "dstfile.mid\n"
                 "       karvel -track [-json] [-graph] [-blocks] file.mid ...\n"
                 "sorts tracks of a midi file or generates a duplicate.\n"
                 "-track\t\tshow tracks\n"
                 "-order # ...\tdefine order of tracks (e.g. 1 3 2)\n"
                 "-channel\tsort by channel numbers\n"
                 "-moveempty\tmove empty or comment tracks to end of midi\n"
                 "-json\t\tshow tracks as JSON lines (with -track)\n"
                 "-graph\t\tshow when each track plays (with -track)\n"
                 "-blocks\t\tdraw it with UTF-8 blocks\n");
}

int parseoptions(int argc, char* const argv[], Options& options) {
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        const char* arg = argv[i];
        switch (arg[1]) {
        case 't': options.track = true; ++i; break;
        case 'c': options.channel = true; ++i; break;
        case 'm': options.moveempty = true; ++i; break;
        // The forms of the listing select the listing.
        case 'j': options.track = options.json = true; ++i; break;
        case 'g': options.track = options.graph = true; ++i; break;
        case 'b': options.track = options.graph = options.blocks = true; ++i; break;
        case 'o':
            i = readorder(argc, argv, i + 1, options);
            if (i < 0) return -1;
            break;
        default:
            std::fprintf(stderr, "invalid option %s\n", arg);
            usage();
            return -1;
        }
    }
    return i;
}
