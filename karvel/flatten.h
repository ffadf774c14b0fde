// -flatten: the arranged tracks merged into one track in time order.
#ifndef KARVEL_FLATTEN_H
#define KARVEL_FLATTEN_H

#include "arrangement.h"
#include "mtrack.h"
#include "source.h"

// Writes the arranged tracks merged into one track, all read side by side;
// events of the same time in the order of their tracks.
bool flattenarrangement(const TrackList& info, const Arrangement& arrangement,
                        const Source& source, MidiWrite& write);

#endif
