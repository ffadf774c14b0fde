// The command line: options before the file names. The four first options
// are known by their first two characters; every later one only by a
// prefix of its own name that no other option shares.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "quorel.h"
#include "options.h"

namespace {

// One option: its name and how it is recognised, and what it does.
struct OptionEntry {
    OptionName known;
    // A flag: what it sets. An option of track numbers: the list they go to
    // and how many it takes; the numbers name tracks up to capacity too.
    void (*set)(Options&);
    std::vector<int16_t> Options::*numbers;
    int16_t capacity;
    // Help and version end the options: the rest is not looked at.
    bool last;
    // An option of one parameter: takes the argument after it (null when
    // there is none), or says why not and returns false.
    bool (*take)(Options&, const char* parameter);
    // An option that reads the arguments after it itself: from argv[i] on,
    // returning the index of the first not taken, or -1 after a message.
    int (*read)(int argc, char* const argv[], int i, Options& options) = nullptr;
};

// How an entry is known (OptionName::tworule).
constexpr bool TWOLETTERS = true;
constexpr bool PREFIX = false;

constexpr OptionEntry flag(const char* name, bool tworule, void (*set)(Options&),
                           bool last = false) {
    return {{name, tworule}, set, nullptr, 0, last, nullptr};
}
constexpr OptionEntry numbers(const char* name, bool tworule,
                              std::vector<int16_t> Options::*list, int16_t capacity) {
    return {{name, tworule}, nullptr, list, capacity, false, nullptr};
}
constexpr OptionEntry parameter(const char* name, bool (*take)(Options&, const char*)) {
    return {{name, PREFIX}, nullptr, nullptr, 0, false, take};
}
constexpr OptionEntry reader(const char* name, int (*read)(int, char* const[], int, Options&)) {
    return {{name, PREFIX}, nullptr, nullptr, 0, false, nullptr, read};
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
// argv[i] on into the options' channel map: every argument that begins with
// a digit. A list that is empty or holds anything but channels is refused
// before a file is read.
int readchannels(int argc, char* const argv[], int i, bool assign, Options& options) {
    const char* option = assign ? "assign" : "drop";
    if (i >= argc || !std::isdigit(static_cast<unsigned char>(argv[i][0]))) {
        std::fprintf(stderr, "option -%s needs %s as parameters (e.g. %s)\n", option,
                     assign ? "channel pairs" : "channels", assign ? "4=10" : "10");
        usage();
        return -1;
    }
    for (; i < argc && std::isdigit(static_cast<unsigned char>(argv[i][0])); ++i) {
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
        if (assign) options.channels.assign(from, to);
        else options.channels.drop(from);
    }
    return i;
}

bool takefolder(Options& options, const char* folder) {
    if (folder == nullptr) {
        std::fputs("option -into needs a folder as parameter\n", stderr);
        return false;
    }
    options.into = folder;
    return true;
}

// A whole decimal number from 1 to MAXWORKERS.
bool takeworkers(Options& options, const char* number) {
    long value = 0;
    if (number != nullptr && std::isdigit(static_cast<unsigned char>(number[0])) != 0) {
        errno = 0;
        char* end = nullptr;
        value = std::strtol(number, &end, 10);
        if (errno == ERANGE || *end != '\0') value = 0;
    }
    if (value < 1 || value > MAXWORKERS) {
        std::fprintf(stderr, "parameter of option -workers must be a number between 1 and %d\n",
                     MAXWORKERS);
        return false;
    }
    options.workers = static_cast<int32_t>(value);
    return true;
}

// A new option is one line here.
constexpr OptionEntry OPTIONTABLE[] = {
    flag("-track", TWOLETTERS, [](Options& o) { o.track = true; }),
    numbers("-order", TWOLETTERS, &Options::wanted, MAXTRACKS),
    flag("-channel", TWOLETTERS, [](Options& o) { o.channel = true; }),
    flag("-moveempty", TWOLETTERS, [](Options& o) { o.moveempty = true; }),
    flag("-help", TWOLETTERS, [](Options& o) { o.help = true; }, true),
    // The forms of the listing select the listing.
    flag("-json", PREFIX, [](Options& o) { o.track = o.json = true; }),
    flag("-graph", PREFIX, [](Options& o) { o.track = o.graph = true; }),
    flag("-blocks", PREFIX, [](Options& o) { o.track = o.graph = o.blocks = true; }),
    flag("-split", PREFIX, [](Options& o) { o.split = true; }),
    flag("-flatten", PREFIX, [](Options& o) { o.flatten = true; }),
    numbers("-remove", PREFIX, &Options::removed, INT16_MAX),
    numbers("-keep", PREFIX, &Options::kept, INT16_MAX),
    reader("-assign",
           [](int argc, char* const argv[], int i, Options& o) {
               return readchannels(argc, argv, i, true, o);
           }),
    reader("-drop",
           [](int argc, char* const argv[], int i, Options& o) {
               return readchannels(argc, argv, i, false, o);
           }),
    flag("-preview", PREFIX, [](Options& o) { o.preview = true; }),
    parameter("-into", takefolder),
    parameter("-workers", takeworkers),
    flag("--help", PREFIX, [](Options& o) { o.help = true; }, true),
    flag("--version", PREFIX, [](Options& o) { o.version = true; }, true),
};

// Ends the options: every argument after it is a file name.
constexpr std::string_view ENDOFOPTIONS = "--";

constexpr bool startswith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Every option can be reached by its full name: none begins with the two
// characters that an option of the two-letter rule owns, no name is the
// start of another's (it would be shared forever), and none is the end of
// the options.
constexpr bool everyoptionreachable() {
    for (const OptionEntry& a : OPTIONTABLE) {
        const std::string_view name = a.known.name;
        if (name.size() < 2 || name[0] != '-' || name == ENDOFOPTIONS) return false;
        for (const OptionEntry& b : OPTIONTABLE) {
            if (&a == &b) continue;
            if (b.known.tworule && startswith(name, b.known.name.substr(0, 2))) return false;
            if (startswith(b.known.name, name)) return false;
        }
    }
    return true;
}
static_assert(everyoptionreachable(), "an option of the table cannot be given");

// The names of the table, for findoption.
struct OptionNames {
    std::array<OptionName, std::size(OPTIONTABLE)> names;
    constexpr OptionNames() : names() {
        for (size_t i = 0; i < names.size(); ++i) names[i] = OPTIONTABLE[i].known;
    }
};
constexpr OptionNames OPTIONNAMES;

bool startsdigit(const char* arg) {
    return std::isdigit(static_cast<unsigned char>(arg[0])) != 0;
}

// Reads the track numbers after the option entry from argv[i] on. Returns
// the index of the first argument not taken, or -1 after a message. An
// option of numbers without one is refused: the words after it would be
// taken as file names, and the destination could be the source.
int readnumbers(int argc, char* const argv[], int i, const OptionEntry& entry, Options& options) {
    if (i >= argc || !startsdigit(argv[i])) {
        std::fprintf(stderr, "option %s needs tracknumbers as parameters\n",
                     entry.known.name.data());
        usage();
        return -1;
    }
    std::vector<int16_t>& list = options.*entry.numbers;
    for (; i < argc && startsdigit(argv[i]) && list.size() < size_t(entry.capacity); ++i) {
        // Trailing characters are ignored (3x is 3); a value that does not
        // fit the list's 16-bit numbers does not convert.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (errno == ERANGE || end == argv[i] || value > INT16_MAX) {
            std::fprintf(stderr, "parameters of option %s must be numbers between 1 and %d\n",
                         entry.known.name.data(), entry.capacity);
            return -1;
        }
        if (value <= 0) {
            std::fprintf(stderr, "invalid %s number %s (should be 1..%d)\n",
                         entry.known.name.data() + 1,
                         argv[i], entry.capacity);
            return -1;
        }
        list.push_back(static_cast<int16_t>(value));
    }
    return i;
}

}  // namespace

int findoption(std::span<const OptionName> names, std::string_view arg) {
    if (arg.size() < 2) return -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].tworule && startswith(arg, names[i].name.substr(0, 2))) return int(i);
    int found = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].tworule || !startswith(names[i].name, arg)) continue;
        if (found >= 0) return -1;   // a prefix two options share
        found = int(i);
    }
    return found;
}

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
    "-into DIR\tcopy each srcfile into the folder DIR under its own name",
    "-workers N\tmake N copies at once with -into (default: one per core)",
    "\t\t(-into takes one or more srcfiles and no dstfile)",
    "-h, --help\tshow this text",
    "--version\tshow the versions of karvel and quorel",
    "-\t\tstandard input as srcfile, standard output as dstfile",
    "--\t\tend of options: every argument after it is a file name",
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
        if (arg == ENDOFOPTIONS) return i + 1;
        const int found = findoption(OPTIONNAMES.names, arg);
        if (found < 0) {
            std::fprintf(stderr, "invalid option %s\n", arg);
            usage();
            return -1;
        }
        const OptionEntry& entry = OPTIONTABLE[found];
        if (entry.take != nullptr) {
            if (!entry.take(options, i + 1 < argc ? argv[i + 1] : nullptr)) return -1;
            i += 2;
            continue;
        }
        if (entry.read != nullptr) {
            i = entry.read(argc, argv, i + 1, options);
            if (i < 0) return -1;
            continue;
        }
        if (entry.numbers == nullptr) {
            entry.set(options);
            if (entry.last) return i;
            ++i;
            continue;
        }
        i = readnumbers(argc, argv, i + 1, entry, options);
        if (i < 0) return -1;
    }
    return i;
}
