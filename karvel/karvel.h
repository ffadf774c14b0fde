// karvel: rearranges the track chunks of a Standard MIDI File.
#ifndef KARVEL_KARVEL_H
#define KARVEL_KARVEL_H

#include "mtrack.h"

#endif
