// The source: read twice, by the scan and by the copy, so what cannot be
// read twice is spooled first.
#include <fcntl.h>

#include <cstring>

#include "karvel.h"

bool Source::open() {
    const bool standardinput = std::strcmp(arg_, "-") == 0;
    const int fd = standardinput ? STDIN_FILENO : ::open(arg_, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (fd >= 0 && !standardinput) close(fd);
        std::fprintf(stderr, "could not open %s\n", name());
        return false;
    }
    if (S_ISREG(st.st_mode) && !standardinput) {
        close(fd);
        file_ = st;
        inplace_ = true;
        return true;
    }
    // Standard input is read from where it stands; a pipe or a device
    // cannot be positioned at all.
    bool readfailed = false;
    const int error =
        spool_.create(spoolname(), 0600) < 0 ? errno : copyall(fd, spool_.fd(), &readfailed);
    if (!standardinput) close(fd);
    if (error == 0) return true;
    std::fprintf(stderr, "could not %s %s: %s\n", readfailed ? "read" : "spool", name(),
                 reason(error).c_str());
    spool_.remove();
    return false;
}

const char* Source::name() const {
    return std::strcmp(arg_, "-") == 0 ? "standard input" : arg_;
}
