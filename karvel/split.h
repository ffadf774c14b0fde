// The arranged tracks written each as a track of its own; -split divides
// a source track in one pass.
#ifndef KARVEL_SPLIT_H
#define KARVEL_SPLIT_H

#include <string>

#include "arrangement.h"
#include "mtrack.h"
#include "route.h"

// The name of the track that -split makes of the messages of one channel
// of a source track (record: that track's scan, or null).
std::string channeltrackname(const TrackInfo* record, int16_t channel);

// Writes the arranged tracks, each a track of its own, through write, all
// read by reader: a source track that -split divides is read once, its
// parts needed later kept in temporary files meanwhile. False when the
// source could not be read (reported on standard output).
bool copyarrangement(const TrackList& info, const Arrangement& arrangement,
                     PartCopy& reader, MidiWrite& write);

#endif
