// Safe destination handling: the source is never overwritten, an existing
// file is replaced only by a complete copy, and what cannot be replaced is
// written through, never replaced.
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "destination.h"
#include "tempfiles.h"

namespace fs = std::filesystem;

namespace {

// Bounds the links followed, as the system does for a loop of links.
constexpr int MAXLINKS = 40;

// A descriptor closed when it goes out of scope, unless released.
struct Descriptor {
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int release() { return std::exchange(fd, -1); }
    int fd;
};

fs::path followlink(const fs::path& link, std::error_code& ec) {
    const fs::path to = fs::read_symlink(link, ec);
    return to.is_absolute() ? to : link.parent_path() / to;
}

bool isnumber(const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// The descriptor of this process that a name stands for, or -1: a file in
// its descriptor folder (/dev/fd, /proc/self/fd), reached through any
// links (/dev/stdout). Such a name must not be followed to the file
// behind the descriptor, which would then be replaced.
int descriptorof(const char* name) {
    if (std::strcmp(name, "-") == 0) return STDOUT_FILENO;
    const std::string own = "/proc/" + std::to_string(getpid());
    const fs::path folders[] = {own + "/fd", own + "/task/" + std::to_string(getpid()) + "/fd",
                                "/dev/fd"};
    fs::path path = name;
    std::error_code ec;
    for (int links = 0; links <= MAXLINKS; ++links) {
        const fs::path parent = fs::canonical(
            path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
        if (!ec && isnumber(path.filename().string()) &&
            std::find(std::begin(folders), std::end(folders), parent) != std::end(folders))
            return std::stoi(path.filename().string());
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return -1;
        path = followlink(path, ec);
        if (ec) return -1;
    }
    return -1;
}

}  // namespace

// The file that a name finally stands for: symbolic links followed, even
// a dangling last one, so that the link stays a link and its target is
// written. Empty when the links loop or cannot be read, errno telling why.
fs::path finaltarget(const fs::path& name) {
    fs::path target = name;
    std::error_code ec;
    for (int links = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++links) {
        if (links == MAXLINKS) {
            errno = ELOOP;
            return {};
        }
        target = followlink(target, ec);
        if (ec) {
            errno = ec.value();
            return {};
        }
    }
    return target;
}

Destination::Destination(const char* name) : name_(name) {
    const int fd = descriptorof(name);
    if (fd < 0) return;
    fd_ = fd;
    // Closed at the start, it stands for /dev/null now: the copy would be
    // lost, yet said to be written.
    if (wasclosed(fd)) {
        error_ = EBADF;
        closed_ = true;
        return;
    }
    // A copy of its own: the run's later files cannot take the number.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) {
        error_ = EBADF;
        return;
    }
    direct_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (direct_ < 0) error_ = errno;
}

Destination::~Destination() { discard(); }

const char* Destination::name() const {
    return std::strcmp(name_, "-") == 0 ? "standard output" : name_;
}

bool Destination::isfile(const struct stat& st) const {
    struct stat own {};
    const bool known = fd_ >= 0 ? direct_ >= 0 && fstat(direct_, &own) == 0
                                : stat(name_, &own) == 0;
    return known && own.st_dev == st.st_dev && own.st_ino == st.st_ino;
}

bool Destination::failed(const char* what, int error) {
    if (error != 0)
        std::fprintf(stderr, "could not %s %s: %s\n", what, name(), reason(error).c_str());
    else
        std::fprintf(stderr, "could not %s %s\n", what, name());
    discard();
    return false;
}

FILE* Destination::nostream(const char* what, int error) {
    failed(what, error);
    return nullptr;
}

FILE* Destination::open() {
    if (fd_ >= 0) {
        if (direct_ < 0) return nostream(closed_ ? "write" : "create", error_);
        return spool();
    }
    const fs::path target = finaltarget(name_);
    if (target.empty()) return nostream("create", errno);
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return nostream("create", errno);
        return beside(target, 0666);
    }
    if (S_ISDIR(st.st_mode)) return nostream("create", EISDIR);
    if (!S_ISREG(st.st_mode)) {
        // A pipe, a terminal or a device: written, never replaced.
        direct_ = ::open(name_, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (direct_ < 0) return nostream("create", errno);
        return spool();
    }
    // What the user may not write is not replaced either, as cp refuses.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return nostream("write", errno);
    replaced_ = st;
    replacing_ = true;
    // No more open while it is written than the file will be.
    return beside(target, st.st_mode & 0777);
}

FILE* Destination::beside(const fs::path& target, mode_t mode) {
    if (temp_.create(target, mode) < 0) return nostream("create", errno);
    target_ = target.string();
    return created(temp_.stream());
}

// The writer fills in lengths afterwards, which a pipe, a device or a
// descriptor's file in append mode cannot take: the copy is made in a
// spool and sent on complete.
FILE* Destination::spool() {
    // Sent through its descriptor: nothing is left of it however the run ends.
    if (temp_.createunnamed(spoolname(), 0600) < 0) return nostream("create", errno);
    return created(temp_.stream());
}

FILE* Destination::created(FILE* f) {
    if (f == nullptr) return nostream("create", errno);
    // A larger buffer than the stream's own: fewer system calls.
    buffer_ = std::make_unique<char[]>(STREAMBUFFER);
    std::setvbuf(f, buffer_.get(), _IOFBF, STREAMBUFFER);
    return f;
}

bool Destination::commit() {
    if (!temp_.exists()) return true;
    if (direct_ >= 0) return send();
    if (replacing_ && replaced_.st_nlink > 1) return writeinplace();
    return replace();
}

bool Destination::replace() {
    if (replacing_) {
        // The owner and group where the process may; set-id bits are not
        // carried over to a file the user did not grant them to.
        if (fchown(temp_.fd(), replaced_.st_uid, replaced_.st_gid) != 0 &&
            fchown(temp_.fd(), static_cast<uid_t>(-1), replaced_.st_gid) != 0) {
            // Kept as the user's own: the mode still applies.
        }
        fchmod(temp_.fd(), replaced_.st_mode & 0777);
    }
    // From here the copy is in place: a signal waits until the run is done.
    held_.emplace();
    if (std::rename(temp_.path().c_str(), target_.c_str()) != 0) return failed("replace", errno);
    temp_.forget();
    return true;
}

// Several names share the file: replacing it would split them, so the
// complete copy is written into it. The room for the copy is taken before
// the old bytes are touched, so that a full disk leaves the file as it was;
// and the file is locked while it is written, so that of two runs one
// writes after the other.
bool Destination::writeinplace() {
    Descriptor out(::open(target_.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.fd < 0) return failed("write", errno);
    while (flock(out.fd, LOCK_EX) != 0)
        if (errno != EINTR) return failed("lock", errno);
    // From here the file is the run's: a signal waits until the run is done.
    held_.emplace();
    struct stat before {};
    if (fstat(out.fd, &before) != 0) return failed("write", errno);
    const off_t size = lseek(temp_.fd(), 0, SEEK_END);
    if (size < 0) return failed("write", errno);
    if (size > before.st_size) {
        const int error = posix_fallocate(out.fd, 0, size);
        if (error != 0) {
            // What was reserved of the room goes back; the old bytes were
            // never touched. Where even that fails, the file is only longer.
            if (ftruncate(out.fd, before.st_size) != 0) {
            }
            return failed("write", error);
        }
    }
    int error = lseek(temp_.fd(), 0, SEEK_SET) < 0 ? errno : copyall(temp_.fd(), out.fd);
    if (error == 0 && ftruncate(out.fd, size) != 0) error = errno;
    if (error == 0 && close(out.release()) != 0) error = errno;
    if (error != 0) return failed("write", error);
    temp_.remove();
    return true;
}

bool Destination::send() {
    int error = lseek(temp_.fd(), 0, SEEK_SET) < 0 ? errno : copyall(temp_.fd(), direct_);
    if (close(direct_) != 0 && error == 0) error = errno;
    direct_ = -1;
    if (error != 0) return failed("write", error);
    temp_.remove();
    return true;
}

void Destination::discard() {
    temp_.remove();
    if (direct_ >= 0) close(direct_);
    direct_ = -1;
}
