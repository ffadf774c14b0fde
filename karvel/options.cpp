// The command line: options before the file names, recognised by their
// first two characters (-into and -workers by a prefix of two or more).
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "karvel.h"

namespace {

bool startsdigit(const char* arg) {
    return std::isdigit(static_cast<unsigned char>(arg[0])) != 0;
}

// Reads the track numbers after -order, -remove or -keep (named by option)
// from argv[i] on into list. Returns the index of the first argument not
// taken, or -1 after a message.
int readnumbers(int argc, char* const argv[], int i, const char* option,
                std::array<int16_t, MAXTRACKS>& list, int16_t& count) {
    if (i >= argc || !startsdigit(argv[i]))
        std::fprintf(stderr, "option -%s needs tracknumbers as parameters\n", option);
    for (; i < argc && startsdigit(argv[i]) && count < MAXTRACKS; ++i) {
        // Trailing characters are ignored (3x is 3); a value that does not
        // fit the list's 16-bit numbers does not convert.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (errno == ERANGE || end == argv[i] || value > INT16_MAX) {
            std::fprintf(stderr, "parameters of option -%s must be numbers between 1 and %d\n",
                         option, MAXTRACKS);
            return -1;
        }
        if (value <= 0) {
            std::fprintf(stderr, "invalid %s number %s (should be 1..%d)\n", option, argv[i],
                         MAXTRACKS);
            return -1;
        }
        list[count++] = static_cast<int16_t>(value);
    }
    return i;
}

int invalidoption(const char* arg) {
    std::fprintf(stderr, "invalid option %s\n", arg);
    usage();
    return -1;
}

// A newer option is named by a prefix of its full name, two characters or
// more (-in, -into).
bool abbreviates(const char* arg, const char* name) {
    const size_t length = std::strlen(arg + 1);
    return length >= 2 && std::strncmp(arg + 1, name, length) == 0;
}

// The number after -workers, from argv[i]: a whole decimal number from 1 to
// MAXWORKERS. Returns the index after it, or -1 after a message.
int readworkers(int argc, char* const argv[], int i, int32_t& workers) {
    long value = 0;
    if (i < argc && startsdigit(argv[i])) {
        errno = 0;
        char* end = nullptr;
        value = std::strtol(argv[i], &end, 10);
        if (errno == ERANGE || *end != '\0') value = 0;
    }
    if (value < 1 || value > MAXWORKERS) {
        std::fprintf(stderr, "parameter of option -workers must be a number between 1 and %d\n",
                     MAXWORKERS);
        return -1;
    }
    workers = static_cast<int32_t>(value);
    return i + 1;
}

}  // namespace

// The usage text, a line each; options beyond the first six follow them.
constexpr const char* USAGELINES[] = {
    "usage: karvel [-track] [-order # ...] [-channel][-moveempty] srcfile.mid dstfile.mid",
    "sorts tracks of a midi file or generates a duplicate.",
    "-track\t\tshow tracks",
    "-order # ...\tdefine order of tracks (e.g. 1 3 2)",
    "-channel\tsort by channel numbers",
    "-moveempty\tmove empty or comment tracks to end of midi",
    "-json\t\tshow tracks as JSON lines",
    "-graph\t\tshow tracks with a timeline of their notes",
    "-blocks\t\tdraw the timeline with UTF-8 blocks",
    "\t\t(-track, -json and -graph take one or more srcfiles)",
    "-split\t\tone track per channel of every multichannel track",
    "-flatten\tmerge all tracks into one track (format 0)",
    "-remove # ...\tleave out these tracks (e.g. 3 4)",
    "-keep # ...\tkeep only track 1 and these tracks (e.g. 2 5)",
    "-into DIR\tcopy each srcfile into the folder DIR under its own name",
    "-workers N\tmake N copies at once with -into (default: one per core)",
    "\t\t(-into takes one or more srcfiles and no dstfile)",
    "-h, --help\tshow this text",
    "--version\tshow the versions of karvel and quorel",
    "-\t\tstandard input as srcfile, standard output as dstfile",
};

void usage(FILE* stream) {
    for (const char* line : USAGELINES) std::fprintf(stream, "%s\n", line);
}

void version() { std::printf("karvel %s, %s\n", KARVEL_VERSION, versiontext()); }

int parseoptions(int argc, char* const argv[], Options& options) {
    int i = 1;
    // A lone "-" is a file name: standard input or output.
    while (i < argc && argv[i][0] == '-' && argv[i][1] != '\0') {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || arg[1] == 'h') {
            options.help = true;
            return i;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
            return i;
        }
        switch (arg[1]) {
        case 't': options.track = true; ++i; break;
        case 'c': options.channel = true; ++i; break;
        case 'm': options.moveempty = true; ++i; break;
        // The forms of the listing select the listing.
        case 'j': options.track = options.json = true; ++i; break;
        case 'g': options.track = options.graph = true; ++i; break;
        case 'b': options.track = options.graph = options.blocks = true; ++i; break;
        case 'o':
            i = readnumbers(argc, argv, i + 1, "order", options.wanted, options.nwanted);
            if (i < 0) return -1;
            break;
        case 's': options.split = true; ++i; break;
        case 'f': options.flatten = true; ++i; break;
        case 'r':
            i = readnumbers(argc, argv, i + 1, "remove", options.removed, options.nremoved);
            if (i < 0) return -1;
            break;
        case 'k':
            i = readnumbers(argc, argv, i + 1, "keep", options.kept, options.nkept);
            if (i < 0) return -1;
            break;
        case 'i':
            if (!abbreviates(arg, "into")) return invalidoption(arg);
            if (i + 1 >= argc) {
                std::fputs("option -into needs a folder as parameter\n", stderr);
                return -1;
            }
            options.into = argv[i + 1];
            i += 2;
            break;
        case 'w':
            if (!abbreviates(arg, "workers")) return invalidoption(arg);
            i = readworkers(argc, argv, i + 1, options.workers);
            if (i < 0) return -1;
            break;
        default:
            return invalidoption(arg);
        }
    }
    return i;
}
