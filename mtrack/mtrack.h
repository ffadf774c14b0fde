// Track information: what one pass over a MIDI file learns about each track.
#ifndef MTRACK_MTRACK_H
#define MTRACK_MTRACK_H

#include "quorel.h"

#endif
