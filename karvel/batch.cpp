// Many files in one run: the refusals that come before anything is
// written, the worker processes that make the copies, their messages and
// the progress line.
//
// The copies are made by worker processes forked from the run, without a
// new program: each takes the single run's path for one file after
// another, so that every guarantee of a single copy (temporary file and
// rename, permissions, the source refused as destination, signals) holds
// for each file as it is, and a worker that crashes takes only its file
// with it.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch.h"
#include "destination.h"
#include "options.h"
#include "smfbytes.h"
#include "tempfiles.h"

namespace {

constexpr size_t READBLOCK = 65536;
// A message longer than this is passed on in pieces, each a line of its
// own, so that the lines of different files never mix.
constexpr size_t LONGESTLINE = 65536;
// Redraws the line and clears the rest of it.
constexpr const char* CLEARLINE = "\r\033[K";

struct BatchFile {
    const char* source;        // as given: the name in its messages
    std::string destination;   // in the folder, under the source's base name
};

// The folder as messages name it: with a closing slash.
std::string foldername(const char* dir) {
    std::string name = dir;
    if (!name.empty() && name.back() != '/') name += '/';
    return name;
}

// The last component of a path, closing slashes aside (x/a.mid/ is a.mid).
std::string lastcomponent(const char* path) {
    std::string_view name = path;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    if (slash != std::string_view::npos && name.size() > 1) name.remove_prefix(slash + 1);
    return std::string(name);
}

bool checkfolder(const char* dir, const std::string& shown) {
    struct stat st {};
    const bool found = stat(dir, &st) == 0;
    if (found && S_ISDIR(st.st_mode)) return true;
    const int error = found ? ENOTDIR : errno;
    const std::string why = error == ENOENT    ? "no such folder"
                            : error == ENOTDIR ? "not a folder"
                                               : reason(error);
    std::fprintf(stderr, "could not open %s: %s\n", shown.c_str(), why.c_str());
    return false;
}

using FileId = std::pair<dev_t, ino_t>;

bool identify(const char* path, FileId& id) {
    struct stat st {};
    if (stat(path, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Where a destination that does not exist yet will be written: its links
// followed, in its folder as the system finds it (folders keeps what was
// found of each). Empty where that cannot be told.
std::string newfile(const char* path, std::map<std::string, std::string>& folders) {
    const std::filesystem::path target = finaltarget(path);
    if (target.empty()) return {};
    const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
    auto known = folders.find(parent);
    if (known == folders.end()) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::canonical(parent, ec);
        known = folders.emplace(parent, ec ? std::string() : folder.string()).first;
    }
    if (known->second.empty()) return {};
    return (std::filesystem::path(known->second) / target.filename()).string();
}

// Two sources of one base name, or two destinations that are one file
// (links in the folder, also to a file not there yet), would each replace
// the other's copy.
bool refuseclashes(const std::vector<BatchFile>& files) {
    bool clash = false;
    std::map<std::string_view, size_t> names;
    std::map<FileId, size_t> existing;
    std::map<std::string, size_t> created;
    std::map<std::string, std::string> folders;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto [named, fresh] = names.emplace(files[i].destination, i);
        if (!fresh) {
            std::fprintf(stderr, "%s and %s would both be written as %s\n",
                         files[named->second].source, files[i].source,
                         files[i].destination.c_str());
            clash = true;
            continue;
        }
        // The destination written before to the same file, if any.
        size_t earlier = i;
        FileId id;
        if (identify(files[i].destination.c_str(), id)) {
            earlier = existing.emplace(id, i).first->second;
        } else if (const std::string target = newfile(files[i].destination.c_str(), folders);
                   !target.empty()) {
            earlier = created.emplace(target, i).first->second;
        }
        if (earlier != i) {
            const BatchFile& other = files[earlier];
            std::fprintf(stderr, "%s and %s would both be written as %s (the same file as %s)\n",
                         other.source, files[i].source, other.destination.c_str(),
                         files[i].destination.c_str());
            clash = true;
        }
    }
    return clash;
}

// A destination that is one of the sources, by any name: its copy would
// destroy that source, perhaps while another worker reads it.
bool refusesources(const std::vector<BatchFile>& files) {
    std::map<FileId, size_t> sources;
    for (size_t i = 0; i < files.size(); ++i) {
        FileId id;
        if (identify(files[i].source, id)) sources.emplace(id, i);
    }
    bool refused = false;
    for (size_t i = 0; i < files.size(); ++i) {
        FileId id;
        if (!identify(files[i].destination.c_str(), id)) continue;
        const auto source = sources.find(id);
        if (source == sources.end()) continue;
        refused = true;
        if (source->second == i)
            std::fprintf(stderr, "%s: cannot sort midi to same file\n", files[i].source);
        else
            std::fprintf(stderr, "%s: cannot sort midi to %s: it is the source %s\n",
                         files[i].source, files[i].destination.c_str(),
                         files[source->second].source);
    }
    return refused;
}

// What the signal handler tells the run's loop: the signal, and a byte in
// a pipe that the loop waits on with the workers' output, so that no signal
// is missed between a look at caught and the wait.
int wakeup[2] = {-1, -1};
volatile sig_atomic_t caught = 0;

void onsignal(int sig) {
    const int saved = errno;
    caught = sig;
    const char byte = 0;
    if (write(wakeup[1], &byte, 1) < 0) {
        // Full: the loop is woken already.
    }
    errno = saved;
}

// The signals that end a single run end the batch, once its workers have
// ended. A signal ignored at the start stays ignored, by the workers too.
void catchsignals() {
    if (pipe(wakeup) == 0) {
        for (const int fd : wakeup) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    } else {
        wakeup[0] = wakeup[1] = -1;   // the wait is still ended by the signal itself
    }
    sigset_t all;
    sigemptyset(&all);
    for (const int sig : CLEANUPSIGNALS) sigaddset(&all, sig);
    for (const int sig : CLEANUPSIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onsignal;
        action.sa_mask = all;
        sigaction(sig, &action, nullptr);
    }
    // Inherited as ignored, the workers' ends could not be waited for.
    signal(SIGCHLD, SIG_DFL);
}

std::string signalname(int sig) {
    const char* text = strsignal(sig);
    std::string name = text != nullptr ? text : "unknown signal";
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

// The line that tells on a terminal how far the run has got: redrawn in
// place, removed before any other line is written and at the end.
class Progress {
public:
    Progress() : terminal_(isatty(STDERR_FILENO) != 0) {}

    void set(size_t done, size_t total, const char* name) {
        // Appended piece by piece: GCC 12 misreads a literal put before a
        // temporary string as an overlapping copy (bug 105329).
        text_.assign(1, '[');
        text_.append(std::to_string(done)).append(1, '/').append(std::to_string(total));
        text_.append("] ").append(name);
        changed_ = true;
    }
    void hide() {
        if (!shown_) return;
        std::fputs(CLEARLINE, stderr);
        shown_ = false;
    }
    void show() {
        if (!terminal_ || text_.empty() || (shown_ && !changed_)) return;
        std::fputs(CLEARLINE, stderr);
        const std::string_view fitted = fit(text_);
        std::fwrite(fitted.data(), 1, fitted.size(), stderr);
        std::fflush(stderr);
        shown_ = true;
        changed_ = false;
    }

private:
    // Cut to the terminal's width, so that the line never wraps (a wrapped
    // line could not be redrawn), and not within a UTF-8 character.
    static std::string_view fit(std::string_view text) {
        struct winsize size {};
        const size_t width =
            ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
        if (text.size() <= width) return text;
        size_t cut = width;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        return text.substr(0, cut);
    }

    bool terminal_;
    bool shown_ = false;
    bool changed_ = false;
    std::string text_;
};

// A worker's standard output or error, read by the run.
struct Channel {
    int fd = -1;
    FILE* to = nullptr;      // where its lines go
    std::string partial;     // the start of a line not yet complete
};

constexpr size_t NOFILE = SIZE_MAX;

struct Worker {
    pid_t pid = -1;
    int tasks = -1;          // the number of a file to it, the exit code back
    Channel out, err;
    size_t file = NOFILE;    // the file it copies
};

bool readfull(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

// A worker that has ended makes the write fail, not the run end.
bool sendfull(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t put = send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

// The copies are made by long-lived workers, forked from the run and so
// holding the options and the list of files, each sent one file at a
// time: a process per file would cost more than the copy of a small file.
// Since a worker copies one file at a time, every line that comes from it
// between the file's number and its exit code is that file's.
class Batch {
public:
    Batch(const Options& options, std::vector<BatchFile> files, std::string folder)
        : options_(options), files_(std::move(files)), folder_(std::move(folder)) {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        const size_t limit = options.workers > 0
                                 ? size_t(options.workers)
                                 : size_t(std::clamp<long>(cores, 1, MAXWORKERS));
        limit_ = std::min(limit, files_.size());
    }

    int run() {
        catchsignals();
        progress_.set(0, files_.size(), files_.front().source);
        while (next_ < files_.size() || !workers_.empty()) {
            if (caught != 0) stop(caught);
            staff();
            if (!workers_.empty()) waitforworkers();
        }
        for (const pid_t pid : retired_) reap(pid);
        progress_.hide();
        summarise();
        return code_;
    }

private:
    enum class Start { STARTED, LATER, FAILED };

    // A worker for each file waiting, up to the limit.
    void staff() {
        while (workers_.size() < limit_ && next_ < files_.size()) {
            const Start started = spawn();
            if (started == Start::LATER) return;
            if (started == Start::STARTED) assign(workers_.back());
        }
    }

    Start spawn() {
        int tasks[2], out[2], err[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, tasks) != 0) return cannotstart(errno);
        if (pipe(out) != 0) return cannotstart(errno, {tasks[0], tasks[1]});
        if (pipe(err) != 0) return cannotstart(errno, {tasks[0], tasks[1], out[0], out[1]});
        // What the run holds buffered is written now: the worker would
        // write its copy of it too.
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid;
        int error;
        {
            // The worker takes the single run's handlers before any signal
            // can reach it.
            const SignalBlock block;
            pid = fork();
            error = errno;
            if (pid == 0) becomeworker({tasks[0], out[0], err[0]});
        }
        if (pid == 0) serve(tasks[1], out[1], err[1]);
        for (const int fd : {tasks[1], out[1], err[1]}) close(fd);
        if (pid < 0) return cannotstart(error, {tasks[0], out[0], err[0]});
        // Read up to what there is: after an exit code, a worker's last
        // lines are drained without waiting.
        for (const int fd : {out[0], err[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        Worker worker;
        worker.pid = pid;
        worker.tasks = tasks[0];
        worker.out = {out[0], stdout, {}};
        worker.err = {err[0], stderr, {}};
        workers_.push_back(std::move(worker));
        return Start::STARTED;
    }

    Start cannotstart(int error, std::initializer_list<int> opened = {}) {
        for (const int fd : opened) close(fd);
        // Out of processes or descriptors for now: a worker that ends frees
        // some.
        if (!workers_.empty() &&
            (error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM))
            return Start::LATER;
        const size_t file = next_++;
        emit(file, stderr, "could not start a worker: " + reason(error));
        failed(file, 1);
        progressed(file);
        return Start::FAILED;
    }

    // In the new process: none of the run's own descriptors, and the
    // signals as a single run has them.
    void becomeworker(std::initializer_list<int> runsends) {
        for (const int fd : runsends) close(fd);
        for (const int fd : wakeup)
            if (fd >= 0) close(fd);
        for (const Worker& w : workers_)
            for (const int fd : {w.tasks, w.out.fd, w.err.fd})
                if (fd >= 0) close(fd);
        cleanuponsignals();
    }

    [[noreturn]] void serve(int tasks, int out, int err) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(out);
        close(err);
        for (uint64_t file; readfull(tasks, &file, sizeof file);) {
            // A signal held since the copy went in place waits until the run
            // knows that the copy is made: the destination's end releases it.
            Destination destination(files_[size_t(file)].destination.c_str());
            const int32_t code = copy(size_t(file), destination);
            std::fflush(stdout);
            std::fflush(stderr);
            if (!sendfull(tasks, &code, sizeof code)) break;
        }
        _exit(0);
    }

    int32_t copy(size_t file, Destination& destination) {
        // The worker's descriptors are not the run's: a name in the folder
        // that stands for one (a link to /dev/stdout) is no file to write.
        if (destination.throughdescriptor()) {
            std::fprintf(stderr, "could not create %s: it names a descriptor, not a file\n",
                         destination.name());
            return 1;
        }
        return copyfile(options_, files_[file].source, &destination);
    }

    void assign(Worker& worker) {
        worker.file = next_++;
        const uint64_t file = worker.file;
        // A worker that has ended is found by the end of its channel.
        sendfull(worker.tasks, &file, sizeof file);
    }

    void waitforworkers() {
        polled_.clear();
        polled_.push_back({wakeup[0], POLLIN, 0});
        for (const Worker& w : workers_) {
            // A closed channel is -1, which poll passes over.
            polled_.push_back({w.err.fd, POLLIN, 0});
            polled_.push_back({w.out.fd, POLLIN, 0});
            polled_.push_back({w.tasks, POLLIN, 0});
        }
        progress_.show();
        std::fflush(stderr);
        if (poll(polled_.data(), polled_.size(), -1) < 0 || caught != 0) return;
        if (polled_[0].revents != 0) {
            char bytes[16];
            while (read(wakeup[0], bytes, sizeof bytes) > 0) {
            }
        }
        for (size_t i = 0; i < workers_.size(); ++i) {
            Worker& w = workers_[i];
            // Standard error first: a worker writes what it holds for it
            // before each line of its standard output.
            if (polled_[1 + 3 * i].revents != 0) readfrom(w, w.err);
            if (polled_[2 + 3 * i].revents != 0) readfrom(w, w.out);
            if (polled_[3 + 3 * i].revents != 0) answered(w);
        }
        std::erase_if(workers_, [](const Worker& w) { return w.tasks < 0; });
    }

    // The worker has sent the exit code of its file, or has ended.
    void answered(Worker& worker) {
        int32_t code = 0;
        std::string ending;
        const bool told = readfull(worker.tasks, &code, sizeof code);
        if (!told) code = endcode(reap(worker.pid), ending);
        // What it wrote before is in its channels: the file's last lines.
        for (Channel* channel : {&worker.err, &worker.out}) {
            while (channel->fd >= 0 && readfrom(worker, *channel)) {
            }
            endline(worker, *channel);
        }
        if (worker.file != NOFILE) {
            if (!ending.empty()) emit(worker.file, stderr, ending);
            if (code == 0) ++written_;
            else failed(worker.file, code);
            progressed(worker.file);
            worker.file = NOFILE;
        }
        if (told && next_ < files_.size()) {
            assign(worker);
            return;
        }
        // Done, or ended: a worker told no more ends by itself.
        if (told) retired_.push_back(worker.pid);
        for (int* fd : {&worker.tasks, &worker.out.fd, &worker.err.fd}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }

    // Waits for a worker's end; its wait status, or -1.
    static int reap(pid_t pid) {
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        return ended == pid ? status : -1;
    }

    // The exit code of the file whose worker ended with status: a failed
    // internal check stays one; an end by a signal is said.
    static int32_t endcode(int status, std::string& said) {
        if (status != -1 && WIFSIGNALED(status))
            said = "ended by signal " + std::to_string(WTERMSIG(status)) + ": " +
                   signalname(WTERMSIG(status));
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 3 ? 3 : 1;
    }

    // Reads what a channel holds. False when nothing more is there now;
    // at its end the channel is closed.
    bool readfrom(Worker& worker, Channel& channel) {
        static char block[READBLOCK];
        const ssize_t got = read(channel.fd, block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        if (got <= 0) {
            endline(worker, channel);
            close(channel.fd);
            channel.fd = -1;
            return false;
        }
        std::string_view text(block, size_t(got));
        for (size_t end; (end = text.find('\n')) != std::string_view::npos;) {
            if (channel.partial.empty()) {
                emit(worker.file, channel.to, text.substr(0, end));
            } else {
                channel.partial.append(text.substr(0, end));
                emit(worker.file, channel.to, channel.partial);
                channel.partial.clear();
            }
            text.remove_prefix(end + 1);
        }
        channel.partial.append(text);
        while (channel.partial.size() >= LONGESTLINE) {
            emit(worker.file, channel.to, std::string_view(channel.partial).substr(0, LONGESTLINE));
            channel.partial.erase(0, LONGESTLINE);
        }
        return true;
    }

    // A file's last line without its line break.
    void endline(const Worker& worker, Channel& channel) {
        if (channel.partial.empty()) return;
        emit(worker.file, channel.to, channel.partial);
        channel.partial.clear();
    }

    // One line of a file's messages, headed by its name.
    void emit(size_t file, FILE* to, std::string_view line) {
        if (file == NOFILE) return;   // a worker told of no file writes nothing
        progress_.hide();
        // Standard error first, so that the two streams keep the order of
        // their lines.
        if (to == stdout) std::fflush(stderr);
        // In one piece, as the library writes its message lines: a damaged
        // file can say something of every event, and every line of every
        // worker passes here.
        if (file != emittedfile_) {
            emitted_.assign(files_[file].source);
            emitted_ += ": ";
            emittedfile_ = file;
            emittedhead_ = emitted_.size();
        }
        emitted_.resize(emittedhead_);
        emitted_.append(line);
        emitted_ += '\n';
        smfbytes::putline(to, emitted_.data(), emitted_.size());
    }

    void failed(size_t file, int code) {
        failed_.push_back(file);
        code_ = std::max(code_, code == 3 ? 3 : 1);
    }

    void progressed(size_t file) {
        ++done_;
        progress_.set(done_, files_.size(), files_[file].source);
    }

    // Every copy under way ends as a single run ends on the signal: its
    // temporary file removed, its destination as it was. Then the run
    // ends so too. A vanished reader of the run's messages (SIGPIPE) is
    // not the workers' concern: they are ended as by kill.
    [[noreturn]] void stop(int sig) {
        const int forward = sig == SIGPIPE ? SIGTERM : sig;
        // Unread from now on: a worker that still writes, while it holds
        // its signals back, fails its write instead of waiting for the run.
        for (const Worker& w : workers_)
            for (const int fd : {w.tasks, w.out.fd, w.err.fd})
                if (fd >= 0) close(fd);
        for (const Worker& w : workers_) kill(w.pid, forward);
        for (const pid_t pid : retired_) kill(pid, forward);
        for (const Worker& w : workers_) reap(w.pid);
        for (const pid_t pid : retired_) reap(pid);
        progress_.hide();
        std::fflush(stderr);
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(sig, &action, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(sig);
        _exit(128 + sig);
    }

    // "2000 files written to sorted/", and the files that failed, in the
    // order given.
    void summarise() {
        std::sort(failed_.begin(), failed_.end());
        std::string line = std::to_string(written_) + (written_ == 1 ? " file" : " files") +
                           " written to " + folder_;
        if (!failed_.empty()) {
            line += ", " + std::to_string(failed_.size()) + " failed: ";
            for (size_t i = 0; i < failed_.size(); ++i) {
                if (i > 0) line += ", ";
                line += files_[failed_[i]].source;
            }
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    const Options& options_;
    const std::vector<BatchFile> files_;
    const std::string folder_;
    size_t limit_;
    std::vector<Worker> workers_;
    std::vector<pid_t> retired_;   // told no more, to be waited for
    std::vector<pollfd> polled_;
    size_t next_ = 0;
    size_t done_ = 0;
    size_t written_ = 0;
    std::vector<size_t> failed_;
    int code_ = 0;
    Progress progress_;
    // The line emit writes, its memory kept, headed by the name of the file
    // it wrote last.
    std::string emitted_;
    size_t emittedfile_ = NOFILE;
    size_t emittedhead_ = 0;
};

}  // namespace

int copyinto(std::span<char* const> names, const Options& options) {
    const std::string folder = foldername(options.into);
    if (!checkfolder(options.into, folder)) return 1;
    std::vector<BatchFile> files;
    files.reserve(names.size());
    for (const char* name : names) {
        if (std::strcmp(name, "-") == 0) {
            std::fprintf(stderr, "cannot copy standard input into %s: it has no file name\n",
                         folder.c_str());
            return 1;
        }
        files.push_back({name, folder + lastcomponent(name)});
    }
    const bool clash = refuseclashes(files);
    if (refusesources(files) || clash) return 1;
    // A worker's lines on standard output are written as they are made,
    // as on a terminal, so that they keep their place among its others.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    Batch batch(options, std::move(files), folder);
    return batch.run();
}
