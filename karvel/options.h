// karvel's command line: what it asks for, and how its options are known.
#ifndef KARVEL_OPTIONS_H
#define KARVEL_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "channelmap.h"

// Capacity of the -order list and of a track order; a source with this
// many tracks or more is not sorted.
constexpr int16_t MAXTRACKS = 150;

// What the command line asks for.
struct Options {
    const char* srcfile = nullptr;
    const char* dstfile = nullptr;
    bool help = false;
    bool version = false;
    bool track = false;
    bool channel = false;
    bool moveempty = false;
    bool json = false;     // the listing as JSON lines
    bool graph = false;    // the listing with a timeline per track
    bool blocks = false;   // the timeline in UTF-8 block characters
    // The track numbers after -order, at most MAXTRACKS of them.
    std::vector<int16_t> wanted;
    // New track structures: split by channel, merge into one track, and
    // the tracks to leave out or to keep (any track a reader can reach).
    bool split = false;
    bool flatten = false;
    std::vector<int16_t> removed;
    std::vector<int16_t> kept;
    // -assign and -drop: where the channel messages go.
    ChannelMap channels;
    // -preview: the listing of the copy instead of the copy.
    bool preview = false;
    // -order, -moveempty or -channel was given.
    bool reorders() const { return !wanted.empty() || moveempty || channel; }
    // Many files in one run: each source copied into the folder into under
    // its base name, up to workers copies at once (0: one per core).
    const char* into = nullptr;
    int32_t workers = 0;
};

// The most copies -workers lets run at once.
constexpr int32_t MAXWORKERS = 1024;

// Prints the usage lines, on standard error unless another stream is given.
void usage(FILE* stream = stderr);
// Prints karvel's and the library's versions on one line.
void version();

// How an option is known: by the first two characters of its name (the
// four original options and -help), or only by a prefix of its name, two
// characters or more, that no other option shares.
struct OptionName {
    std::string_view name;
    bool tworule;
};
// The index in names of the option arg stands for, or -1: none, or a
// prefix that two options share.
int findoption(std::span<const OptionName> names, std::string_view arg);

// Reads the options from argv[1] on. Returns the index of the first file
// name (argc when there is none), or -1 when the run must end with exit
// code 1; the messages are printed then. Help and version end the options.
int parseoptions(int argc, char* const argv[], Options& options);

#endif
