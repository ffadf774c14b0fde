// Many files in one run (-into): every source copied into one folder under
// its own base name, each by a worker process that makes the copy exactly
// as a single run makes it.
#ifndef KARVEL_BATCH_H
#define KARVEL_BATCH_H

#include <span>

#include "destination.h"
#include "options.h"

// The copy of one source to one destination, the single run's whole path
// after its options: scan, refusals, order and copy. Without a destination
// the source is scanned and the usage printed, as for a call that names
// none. Returns the exit code.
int copyfile(const Options& options, const char* srcfile, Destination* destination);

// karvel [options] -into DIR file.mid ...: refuses a missing folder, two
// sources of one base name and a destination that is a source before
// anything is written; then copies every file through copyfile in a process
// of its own, at most options.workers at once (0: one per core), passes on
// its messages each prefixed with its name, shows the progress on a
// terminal and closes with one line that counts the copies. Returns the
// exit code: 1 when any file failed. A signal ends every copy under way, as
// it ends a single run, and then the run.
int copyinto(std::span<char* const> files, const Options& options);

#endif
