// Small builders for Standard MIDI File byte fixtures, and running the
// built karvel in a scratch folder.
#ifndef TESTS_KARVEL_MIDIBYTES_H
#define TESTS_KARVEL_MIDIBYTES_H

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "gccrestrict.h"

namespace midibytes {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline Bytes header(uint16_t format, uint16_t ntracks, uint16_t division) {
    return Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, uint8_t(format >> 8), uint8_t(format),
                 uint8_t(ntracks >> 8), uint8_t(ntracks), uint8_t(division >> 8),
                 uint8_t(division)};
}

// A track chunk around the given event bytes, with its true length.
inline Bytes track(const Bytes& events) {
    return Bytes{'M', 'T', 'r', 'k'} + be32(uint32_t(events.size())) + events;
}

// The end-of-track event after a delta of 0.
inline Bytes eot() { return {0x00, 0xFF, 0x2F, 0x00}; }

// A meta text event of the given type after a delta of 0.
inline Bytes text(uint8_t type, const std::string& s) {
    // Byte by byte: GCC 12 with link-time optimisation takes a block copy
    // here for an overflow (-Wstringop-overflow).
    Bytes b{0x00, 0xFF, type, uint8_t(s.size())};
    for (char c : s) b.push_back(static_cast<uint8_t>(c));
    return b;
}

inline Bytes name(const std::string& s) { return text(0x03, s); }

// A note on and its note off a quarter (96 ticks) later.
inline Bytes note(uint8_t channel, uint8_t key) {
    return {0x00, uint8_t(0x90 | channel), key, 0x64, 0x60, uint8_t(0x80 | channel), key, 0x40};
}

inline Bytes program(uint8_t channel, uint8_t program) {
    return {0x00, uint8_t(0xC0 | channel), program};
}

inline Bytes control(uint8_t channel, uint8_t controller, uint8_t value) {
    return {0x00, uint8_t(0xB0 | channel), controller, value};
}

// A format 1 file of two tracks whose second holds n notes on channel 0
// (eight bytes each), for copies that take a while.
inline Bytes largefile(size_t n) {
    Bytes events;
    events.reserve(n * 8 + 4);
    for (size_t i = 0; i < n; ++i) {
        const Bytes one = note(0, uint8_t(40 + i % 40));
        events.insert(events.end(), one.begin(), one.end());
    }
    return header(1, 2, 96) + track(name("Tempo") + eot()) + track(events + eot());
}

inline Bytes readfile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writefile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The names in a folder, sorted.
inline std::vector<std::string> filenames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string readtext(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "karvel-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        // Restore any permission a test took away, so that removal works.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct Result {
    int code;
    std::string out;
    std::string err;
};

// A parameterised case's name from its description: every character but
// letters and digits becomes _.
inline std::string casename(std::string what) {
    for (char& ch : what)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return what;
}

inline std::string shellquote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

GCC_RESTRICT_FALSE_POSITIVE_BEGIN
// Runs a shell script in the folder dir, with $KARVEL naming the built
// program; its standard output and error are gathered.
inline Result runscript(const ScratchDir& dir, const std::string& script) {
    const std::filesystem::path out = dir.path() / ".stdout", err = dir.path() / ".stderr";
    const std::string command = "cd " + shellquote(dir.path().string()) +
                                " && KARVEL=" + shellquote(KARVEL_EXE) + " && { " + script +
                                "\n} >" + shellquote(out.string()) + " 2>" +
                                shellquote(err.string());
    const int status = std::system(command.c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readtext(out), readtext(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

// Runs karvel with the arguments in the folder dir. A prefix is shell
// text put before the program ("umask 077 &&", "setpriv ..."); input is
// the redirection of its standard input.
inline Result runkarvel(const ScratchDir& dir, std::initializer_list<std::string> args,
                        const std::string& prefix = "", const std::string& input = "</dev/null") {
    std::string command = prefix + " \"$KARVEL\"";
    for (const std::string& a : args) command += " " + shellquote(a);
    return runscript(dir, command + " " + input);
}
GCC_RESTRICT_FALSE_POSITIVE_END

}  // namespace midibytes

#endif
