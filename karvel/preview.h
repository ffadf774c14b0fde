// -preview: the listing of the copy the options ask for, instead of the copy.
#ifndef KARVEL_PREVIEW_H
#define KARVEL_PREVIEW_H

#include <string>

#include "arrangement.h"
#include "mtrack.h"
#include "options.h"
#include "source.h"

// The arranged copy made into a temporary file and listed as -track,
// -graph or -json list a file, each track followed by where it comes from.
// Returns the exit code, as the copy's.
int previewmidi(const TrackList& info, const Options& options, const Source& source);
// Where the track of the copy made of part comes from, for people:
// "track 5", "channel 3 of track 2", "other events of track 2".
std::string origintext(const TrackPart& part);
// The same as a JSON object: {"track":5}, {"track":2,"channels":[3]},
// {"track":2,"other_events":true}.
std::string originjson(const TrackPart& part);

#endif
