// The command line: options before the file names, recognised by their
// first two characters.
#include <algorithm>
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

// Whether arg, an option, is a prefix of -full of two characters or more:
// how the newer options are told apart.
bool abbreviates(const char* arg, const char* full) {
    const size_t n = std::strlen(arg + 1);
    return n >= 2 && std::strncmp(arg + 1, full, n) == 0;
}

// A channel as the listing shows it, 1 to 16, from the digits of [text,
// end) (end null: up to the terminating zero), as 0 to 15.
bool channelnumber(const char* text, const char* end, int16_t& channel) {
    if (end == nullptr) end = text + std::strlen(text);
    if (text == end) return false;
    int16_t value = 0;
    for (const char* p = text; p < end; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        // Held above 16 once there, whatever the count of digits.
        value = static_cast<int16_t>(std::min(value * 10 + (*p - '0'), 100));
    }
    if (value < 1 || value > 16) return false;
    channel = static_cast<int16_t>(value - 1);
    return true;
}

// Reads the pairs A=B after -assign, or the channels after -drop, from
// argv[i] on into map: every argument that begins with a digit. Returns the
// index of the first argument not taken, or -1 after a message and the
// usage: a list that is empty or holds anything but channels is refused
// before a file is read.
int readchannels(int argc, char* const argv[], int i, bool assign, ChannelMap& map) {
    const char* option = assign ? "assign" : "drop";
    if (i >= argc || !startsdigit(argv[i])) {
        std::fprintf(stderr, "option -%s needs %s as parameters (e.g. %s)\n", option,
                     assign ? "channel pairs" : "channels", assign ? "4=10" : "10");
        usage();
        return -1;
    }
    for (; i < argc && startsdigit(argv[i]); ++i) {
        const char* equals = std::strchr(argv[i], '=');
        int16_t from = 0, to = 0;
        const bool valid = assign ? equals != nullptr && channelnumber(argv[i], equals, from) &&
                                        channelnumber(equals + 1, nullptr, to)
                                  : channelnumber(argv[i], nullptr, from);
        if (!valid) {
            std::fprintf(stderr, "invalid %s %s (channels are 1..16)\n", option, argv[i]);
            usage();
            return -1;
        }
        if (assign) map.assign(from, to);
        else map.drop(from);
    }
    return i;
}

int invalidoption(const char* arg) {
    std::fprintf(stderr, "invalid option %s\n", arg);
    usage();
    return -1;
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
    "-assign A=B ...\tput the messages of channel A on channel B (e.g. 4=10)",
    "-drop C ...\tleave out the messages of channel C (e.g. 10)",
    "-preview\tshow the tracks of the copy instead of writing it",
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
        case 'a':
        case 'd':
            if (!abbreviates(arg, arg[1] == 'a' ? "assign" : "drop")) return invalidoption(arg);
            i = readchannels(argc, argv, i + 1, arg[1] == 'a', options.channels);
            if (i < 0) return -1;
            break;
        case 'p':
            if (!abbreviates(arg, "preview")) return invalidoption(arg);
            options.preview = true;
            ++i;
            break;
        default:
            return invalidoption(arg);
        }
    }
    return i;
}
