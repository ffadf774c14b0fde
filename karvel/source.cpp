// The source: opened once, and every pass reads that open file, so that a
// run sees one file whatever happens to its name meanwhile. What cannot be
// read twice is spooled first, into a file that has no name.
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "source.h"
#include "tempfiles.h"

namespace {

// No source longer than a position reaches can be read: spooling stops
// once it holds more, and the reader refuses it as it refuses such a file.
constexpr int64_t SPOOLLIMIT = INT32_MAX;

}  // namespace

bool Source::open() {
    const bool standardinput = std::strcmp(arg_, "-") == 0;
    // Closed at the start, it stands for /dev/null now: read, it would seem
    // an empty file.
    if (standardinput && wasclosed(STDIN_FILENO)) {
        std::fprintf(stderr, "could not read %s: %s\n", name(), reason(EBADF).c_str());
        return false;
    }
    const int fd = standardinput ? STDIN_FILENO : ::open(arg_, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (fd >= 0 && !standardinput) close(fd);
        std::fprintf(stderr, "could not open %s\n", name());
        return false;
    }
    if (S_ISREG(st.st_mode) && !standardinput) {
        file_ = st;
        inplace_ = true;
        return adopt(fd);
    }
    // Standard input is read from where it stands; a pipe or a device
    // cannot be positioned at all.
    bool readfailed = false;
    // Read through its descriptor only: nothing is left of it however the
    // run ends.
    int error = spool_.createunnamed(spoolname(), 0600) < 0 ? errno : 0;
    if (error == 0) error = copyall(fd, spool_.fd(), &readfailed, SPOOLLIMIT);
    if (!standardinput) close(fd);
    if (error == 0 && lseek(spool_.fd(), 0, SEEK_END) > SPOOLLIMIT) {
        // Only the size is kept, which costs no room.
        if (ftruncate(spool_.fd(), 0) != 0 || ftruncate(spool_.fd(), SPOOLLIMIT + 1) != 0)
            error = errno;
    }
    if (error == 0) {
        const int copy = dup(spool_.fd());
        if (copy >= 0) return adopt(copy);
        error = errno;
    }
    std::fprintf(stderr, "could not %s %s: %s\n", readfailed ? "read" : "spool", name(),
                 reason(error).c_str());
    spool_.remove();
    return false;
}

bool Source::adopt(int fd) {
    stream_.reset(fdopen(fd, "rb"));
    if (!stream_) {
        std::fprintf(stderr, "could not open %s: %s\n", name(), reason(errno).c_str());
        close(fd);
        return false;
    }
    // A larger buffer than the stream's own: fewer system calls.
    buffer_ = std::make_unique<char[]>(STREAMBUFFER);
    std::setvbuf(stream_.get(), buffer_.get(), _IOFBF, STREAMBUFFER);
    return true;
}

const char* Source::name() const {
    return std::strcmp(arg_, "-") == 0 ? "standard input" : arg_;
}
