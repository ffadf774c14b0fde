// The run's temporary files: created exclusively, never more open than the
// file they stand for, and removed on every way out, signals included.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <random>

#include "tempfiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int TEMPATTEMPTS = 100;
constexpr int MAXTEMPS = 4;
constexpr size_t SUFFIXLENGTH = 11;   // "." before, ".%08x~" after the name
#ifdef NAME_MAX
constexpr size_t LONGESTNAME = NAME_MAX;
#else
constexpr size_t LONGESTNAME = 255;
#endif

// What a signal handler may remove: plain arrays, written only while the
// signals are blocked.
struct Slot {
    char path[PATH_MAX];
    volatile sig_atomic_t used;
};
Slot slots[MAXTEMPS];

void onsignal(int sig) {
    for (Slot& slot : slots)
        if (slot.used) unlink(slot.path);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(sig, &action, nullptr);
    // Delivered as soon as the handler returns: the run ends as asked.
    raise(sig);
}

sigset_t cleanupset() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : CLEANUPSIGNALS) sigaddset(&set, sig);
    return set;
}

// ".<name>.<random>~", the name cut so that the whole fits a file name.
std::string tempname(const fs::path& like, std::mt19937& random) {
    std::string name = like.filename().string();
    if (name.size() + SUFFIXLENGTH > LONGESTNAME) name.resize(LONGESTNAME - SUFFIXLENGTH);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned>(random()));
    fs::path temp = like;
    temp.replace_filename("." + name + suffix);
    return temp.string();
}

// Which of standard input, output and error were closed at the start.
bool closedatstart[3];

}  // namespace

void openstandarddescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closedatstart[fd] = true;
        // The lowest free number is this one.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null != fd && null >= 0) {
            dup2(null, fd);
            close(null);
        }
    }
}

bool wasclosed(int fd) { return fd >= 0 && fd <= 2 && closedatstart[fd]; }

bool closedoutput() {
    if (!wasclosed(STDOUT_FILENO)) return false;
    std::fprintf(stderr, "could not write standard output: %s\n", reason(EBADF).c_str());
    return true;
}

void cleanuponsignals() {
    const sigset_t all = cleanupset();
    for (const int sig : CLEANUPSIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;   // as the caller wants
        struct sigaction action {};
        action.sa_handler = onsignal;
        action.sa_mask = all;
        sigaction(sig, &action, nullptr);
    }
}

void ignorebrokenpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

SignalBlock::SignalBlock() {
    const sigset_t set = cleanupset();
    sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

TempFile::~TempFile() { remove(); }

int TempFile::create(const fs::path& like, mode_t mode) {
    remove();
    std::mt19937 random(std::random_device{}());
    errno = 0;
    for (int attempt = 0; attempt < TEMPATTEMPTS; ++attempt) {
        const std::string name = tempname(like, random);
        if (name.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const SignalBlock block;
        int slot = 0;
        while (slot < MAXTEMPS && slots[slot].used) ++slot;
        if (slot == MAXTEMPS) {
            errno = EMFILE;
            return -1;
        }
        // Exclusive: nothing that someone placed under this name is used.
        fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            std::memcpy(slots[slot].path, name.c_str(), name.size() + 1);
            slots[slot].used = 1;
            slot_ = slot;
            path_ = name;
            return fd_;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

FILE* TempFile::stream() const {
    const int fd = dup(fd_);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (f == nullptr && fd >= 0) close(fd);
    return f;
}

void TempFile::forget() {
    if (slot_ >= 0) slots[slot_].used = 0;
    slot_ = -1;
    path_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void TempFile::unlinkname() {
    if (!path_.empty()) unlink(path_.c_str());
    if (slot_ >= 0) slots[slot_].used = 0;
    slot_ = -1;
    path_.clear();
}

int TempFile::createunnamed(const fs::path& like, mode_t mode) {
    remove();
#ifdef O_TMPFILE
    fd_ = open(like.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) return fd_;
#endif
    // A file system without unnamed files: a name for the shortest time.
    if (create(like, mode) < 0) return -1;
    unlinkname();
    return fd_;
}

void TempFile::remove() {
    if (!path_.empty()) unlink(path_.c_str());
    forget();
}

int copyall(int from, int to, bool* readfailed, int64_t limit) {
    static char block[65536];
    for (int64_t copied = 0; copied <= limit;) {
        const ssize_t got = read(from, block, sizeof block);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            if (readfailed != nullptr) *readfailed = true;
            return errno;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, block + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (readfailed != nullptr) *readfailed = false;
                return put < 0 ? errno : EIO;
            }
            done += put;
        }
        copied += got;
    }
    return 0;
}

std::string reason(int error) {
    std::string text = std::strerror(error);
    // Messages here are lower-case sentences.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

fs::path spoolname() {
#ifdef P_tmpdir
    return fs::path(P_tmpdir) / "karvel";
#else
    return fs::path("/tmp") / "karvel";
#endif
}
