// The listings of files (-track, -json, -graph).
#ifndef KARVEL_LISTFILES_H
#define KARVEL_LISTFILES_H

#include <span>

#include "options.h"

// The listing of each file in turn (-track), as text, with timelines or as
// JSON lines. Returns the exit code: 1 when any file could not be opened or
// its scan reported an error.
int listfiles(std::span<char* const> files, const Options& options);

#endif
