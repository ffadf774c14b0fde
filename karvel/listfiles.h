// The listings of files (-track, -json, -graph).
#ifndef KARVEL_LISTFILES_H
#define KARVEL_LISTFILES_H

#include <cstdint>
#include <cstdio>
#include <span>

#include "mtrack.h"
#include "options.h"

// The listing of each file in turn (-track), as text, with timelines or as
// JSON lines. Returns the exit code: 1 when any file could not be opened or
// its scan reported an error.
int listfiles(std::span<char* const> files, const Options& options);
// How a listing looks on standard output: the timeline in block
// characters (asked for, or on a UTF-8 terminal), names in UTF-8.
struct ListingLook {
    bool blocks = false;
    bool utf8 = false;
};
ListingLook listinglook(const Options& options);
// What the scan of a listing keeps, for the listing's form.
uint16_t listingscanflags(const Options& options);
// The listing of the file name in the form the options ask for, printed to
// out as the scan goes.
TrackList::Streaming listingstreaming(const Options& options, const ListingLook& look, FILE* out,
                                      const char* name);
// Flushes standard output; false, after a message, when what was printed
// did not reach it.
bool standardoutputwritten();

#endif
