// The run's temporary files and signals.
#ifndef KARVEL_TEMPFILES_H
#define KARVEL_TEMPFILES_H

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The signals that end a run after its temporary files are removed.
constexpr int CLEANUPSIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Opens any of standard input, output and error that is closed on
// /dev/null, so that no file of the run takes its number.
void openstandarddescriptors();
// The standard descriptor fd was closed when the run started: what it
// stands for now is /dev/null, which nobody reads.
bool wasclosed(int fd);
// Standard output was closed when the run started: says so ("could not
// write standard output: bad file descriptor") and returns true, since
// what would be printed there reaches no one.
bool closedoutput();
// On SIGINT, SIGTERM, SIGHUP and SIGPIPE: removes the run's temporary
// files, then ends as the signal asks. A signal ignored at the start stays
// ignored.
void cleanuponsignals();
// A pipe whose reader has gone makes writes fail instead: the copy says so.
void ignorebrokenpipe();

// Holds those signals back while it lives.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t old_;
};

// A temporary file, removed when the object ends or a signal ends the run.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates ".<name>.<random>~" beside like, exclusively, with mode (less
    // the umask), open for reading and writing. -1 with errno on failure.
    int create(const std::filesystem::path& like, mode_t mode);
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool exists() const { return fd_ >= 0; }
    // A stream of its own for writing it; null when none can be made.
    FILE* stream() const;
    // Put in place under another name: nothing is left to remove.
    void forget();
    // Removed from its folder while it stays open: used through its
    // descriptor, it leaves nothing behind, whatever ends the run.
    void unlinkname();
    // Opens a file without a name in like's folder where the system can
    // (O_TMPFILE), elsewhere creates it as create does and unlinks it at
    // once: a kill at any moment leaves nothing. -1 with errno on failure.
    int createunnamed(const std::filesystem::path& like, mode_t mode);
    void remove();

private:
    std::string path_;
    int fd_ = -1;
    int slot_ = -1;
};

// The buffer of the run's own streams: fewer system calls than stdio's.
constexpr size_t STREAMBUFFER = 65536;

// The name spools are made after: in the system's folder for temporary
// files, named by the system itself (the tool reads no environment).
std::filesystem::path spoolname();
// Copies everything from the descriptor from, where it stands, to to, or
// stops once more than limit bytes are copied. 0, or the errno of the
// failure; readfailed tells which side failed.
int copyall(int from, int to, bool* readfailed = nullptr, int64_t limit = INT64_MAX);
// The system's text for an errno value, as the tool's messages write it.
std::string reason(int error);

#endif
