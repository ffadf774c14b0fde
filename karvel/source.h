// The source of a copy, opened once for every pass of the run.
#ifndef KARVEL_SOURCE_H
#define KARVEL_SOURCE_H

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "tempfiles.h"

// The source, opened once: a regular file is read where it is; standard
// input ("-"), a pipe or a device is read once, into a spool that has no
// name. Every pass of the run reads stream(), positioning it for each of
// its reads, so that all of them see one file.
class Source {
public:
    explicit Source(const char* name) : arg_(name) {}

    // False after printing why the source cannot be read.
    bool open();
    // The name for messages.
    const char* name() const;
    // The open source, from open() until the end of the run.
    FILE* stream() const { return stream_.get(); }
    // The file read in place, or null for a spool.
    const struct stat* inplace() const { return inplace_ ? &file_ : nullptr; }

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    // Reads the source through a stream of its own on fd.
    bool adopt(int fd);

    const char* arg_;
    TempFile spool_;
    // The buffer outlives the stream, which is declared after it.
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<FILE, Closer> stream_;
    struct stat file_ {};
    bool inplace_ = false;
};

#endif
