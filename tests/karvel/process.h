// Running the built karvel as a child process that a test can watch while
// it works: send it signals, read its output pipe, see the files it holds.
#ifndef TESTS_KARVEL_PROCESS_H
#define TESTS_KARVEL_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace process {

// Waits for an inotify event about the file name; false on a failed read.
inline bool waitforchange(int watch, const std::string& name) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = read(watch, events, sizeof events);
        if (n <= 0) return false;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len > 0 && name == e->name) return true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}


// A running karvel. Its standard input and output are the given
// descriptors (-1: /dev/null); standard error goes to the file errpath.
class Child {
public:
    Child(const std::filesystem::path& dir, const std::vector<std::string>& args, int in,
          int out, const std::filesystem::path& errpath) {
        pid_ = fork();
        if (pid_ != 0) return;
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(in >= 0 ? in : null, 0);
        dup2(out >= 0 ? out : null, 1);
        const int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(KARVEL_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Whatever the test runner ignores, karvel starts as a shell's child.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
        // The test's other descriptors (pipe ends) must not stay open here.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        execv(KARVEL_EXE, argv.data());
        _exit(127);
    }
    ~Child() {
        if (!waited_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The raw wait status.
    int wait() {
        if (!waited_) {
            waitpid(pid_, &status_, 0);
            waited_ = true;
        }
        return status_;
    }

    // The files the child holds open whose path contains part, polled
    // until one shows up or about ten seconds pass; empty then.
    std::string openfile(const std::string& part) {
        for (int i = 0; i < 10000; ++i) {
            std::error_code ec;
            const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
            for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
                const std::string target = std::filesystem::read_symlink(entry.path(), ec);
                if (!ec && target.find(part) != std::string::npos) return target;
            }
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                waited_ = true;
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "";
    }

    // The file it holds open that has no name (a spool), as the system
    // shows it without its " (deleted)"; empty when none appears.
    std::string openspool() {
        const std::string target = openfile(" (deleted)");
        return target.substr(0, target.find(" (deleted)"));
    }

private:
    pid_t pid_;
    int status_ = 0;
    bool waited_ = false;
};

}  // namespace process

#endif
