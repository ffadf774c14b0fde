// The sort step: the arrangement, its notices, and the copy of the source to
// the destination.
#ifndef KARVEL_SORTMIDI_H
#define KARVEL_SORTMIDI_H

#include <cstdio>
#include <string>

#include "arrangement.h"
#include "destination.h"
#include "mtrack.h"
#include "options.h"
#include "source.h"

// The source's chunks of other types, byte for byte: with beforetracks,
// those before its first track, which stay before the copy's first;
// otherwise the others, which follow the copy's last track in their order.
void copychunks(const TrackList& info, MidiInput& source, MidiWrite& write, bool beforetracks);

// The sort step: the order, its notices, and the copy of source to
// destination. Returns the exit code.
int sortmidi(const TrackList& info, const Options& options, const Source& source,
             Destination& destination);

// What a writer's failure message says: a failed stream operation is
// "write error (<the system's reason>)", any other failure its message.
std::string writefailure(const MidiWrite& write, const char* message);

// The copy that sortmidi makes once the arrangement is settled: the header,
// the source's chunks of other types and every arranged track, written
// through write. False, after a message, when the source could not be read
// or a write failed.
bool writecopy(const TrackList& info, const Options& options, const Arrangement& arrangement,
               const Source& source, MidiWrite& write);
// The same copy written to stream by the writer of the tool's copies, which
// reports its first failure only; the writer closed. False after a message.
bool writecopyto(const TrackList& info, const Options& options, const Arrangement& arrangement,
                 const Source& source, FILE* stream);
// After a copy: the notice that a damaged track the scan met was left out
// of it by -remove or -keep.
void reportleftout(const TrackList& info, const Options& options, const Source& source);

#endif
