// The destination of a copy: where and how the copy is put in place.
#ifndef KARVEL_DESTINATION_H
#define KARVEL_DESTINATION_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tempfiles.h"

// The file that a name finally stands for: symbolic links followed, even
// a dangling last one. Empty when the links loop or cannot be read, errno
// telling why.
std::filesystem::path finaltarget(const std::filesystem::path& name);

// The destination of the copy:
// - "-" or the name of a descriptor of the run (/dev/stdout, /dev/fd/N,
//   /proc/self/fd/N, links to them) is written through that descriptor,
//   from where it stands and in its mode; the file behind it is never
//   replaced;
// - a device, a pipe or a socket is written and never replaced;
// - a regular or new file is written under a temporary name beside it and
//   renamed over it only when the copy is complete (owner, group and mode
//   kept, set-id bits cleared); a file of several names is written in
//   place then, so that its other names see the copy.
// A symbolic link stays a link: its final target is the destination.
// Where lengths cannot be filled in afterwards, the copy is made in a
// spool and sent when complete.
class Destination {
public:
    // Takes the descriptor a name stands for, before the run opens files.
    explicit Destination(const char* name);
    // An unfinished copy is discarded.
    ~Destination();

    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // The name for messages.
    const char* name() const;
    // The name as given.
    const char* argument() const { return name_; }
    // The copy goes to the run's standard output.
    bool standardoutput() const { return fd_ == STDOUT_FILENO; }
    // The name stands for a descriptor of the run.
    bool throughdescriptor() const { return fd_ >= 0; }
    // The destination is the file of st.
    bool isfile(const struct stat& st) const;
    // The stream to write to, or null after a message.
    FILE* open();
    // Puts the complete copy in place. False, after a message, when that
    // fails; the temporary file is gone then.
    bool commit();
    // Removes the temporary file, if any; an existing destination stays.
    void discard();
    // Once the copy goes in place (commit), signals are held until this is
    // called, after the run's last line: they end the run then.
    void release() { held_.reset(); }

private:
    FILE* beside(const std::filesystem::path& target, mode_t mode);
    FILE* spool();
    FILE* created(FILE* f);
    bool replace();
    bool writeinplace();
    bool send();
    // "could not <what> <name>", with the reason when error is set; the
    // unfinished copy is discarded.
    bool failed(const char* what, int error);
    FILE* nostream(const char* what, int error);

    const char* name_;
    int fd_ = -1;             // the descriptor the name stands for, or -1
    int direct_ = -1;         // what a spool is sent to
    int error_ = 0;           // why the descriptor cannot be written
    bool closed_ = false;     // it was closed when the run started
    TempFile temp_;           // the unfinished copy
    std::string target_;      // the file it replaces
    struct stat replaced_ {}; // that file as it was, when it exists
    bool replacing_ = false;
    std::optional<SignalBlock> held_;   // from the copy's going in place
    // The buffer of the stream open() hands out; it outlives the writer.
    std::unique_ptr<char[]> buffer_;
};

#endif
