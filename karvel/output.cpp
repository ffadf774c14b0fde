// Safe destination handling: the source is never overwritten, and an
// existing file is replaced only by a complete copy.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "karvel.h"

namespace fs = std::filesystem;

namespace {

// Bounds the links followed, as the system does for a loop of links.
constexpr int MAXLINKS = 40;
constexpr int TEMPATTEMPTS = 100;

// The file that a name finally stands for: symbolic links followed, even
// a dangling last one, so that the link stays a link and its target is
// written. Empty when the links loop.
fs::path finaltarget(const fs::path& name) {
    fs::path target = name;
    std::error_code ec;
    for (int links = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++links) {
        if (links == MAXLINKS) return {};
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) return {};
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

std::string tempname(const fs::path& target, std::mt19937& random) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned>(random()));
    fs::path temp = target;
    temp.replace_filename("." + target.filename().string() + suffix);
    return temp.string();
}

}  // namespace

bool samefile(const char* a, const char* b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

Destination::Destination(const char* name) : name_(name) {}

Destination::~Destination() { discard(); }

FILE* Destination::open() {
    const fs::path target = finaltarget(name_);
    std::error_code ec;
    const fs::file_status status = target.empty() ? fs::file_status() : fs::status(target, ec);
    if (!target.empty() && fs::exists(status) && !fs::is_regular_file(status)) {
        // A pipe, a terminal or a device cannot be replaced, only written.
        FILE* f = std::fopen(name_, "wb");
        if (f == nullptr) std::fprintf(stderr, "could not create %s\n", name_);
        return f;
    }
    if (!target.empty()) {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < TEMPATTEMPTS; ++attempt) {
            std::string temp = tempname(target, random);
            // Created exclusively: never through a link an attacker placed.
            errno = 0;
            FILE* f = std::fopen(temp.c_str(), "wbx");
            if (f != nullptr) {
                temp_ = std::move(temp);
                target_ = target.string();
                return f;
            }
            if (errno != EEXIST) break;
        }
    }
    std::fprintf(stderr, "could not create %s\n", name_);
    return nullptr;
}

bool Destination::commit() {
    if (temp_.empty()) return true;
    std::error_code ec;
    const fs::file_status old = fs::status(target_, ec);
    if (!ec && fs::is_regular_file(old)) fs::permissions(temp_, old.permissions(), ec);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        std::fprintf(stderr, "could not replace %s\n", name_);
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

void Destination::discard() {
    if (temp_.empty()) return;
    std::remove(temp_.c_str());
    temp_.clear();
}
