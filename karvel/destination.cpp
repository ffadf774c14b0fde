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
constexpr size_t STREAMBUFFER = 65536;
#ifdef P_tmpdir
constexpr const char* SPOOLFOLDER = P_tmpdir;
#else
constexpr const char* SPOOLFOLDER = "/tmp";
#endif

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

std::string tempname(const fs::path& like, std::mt19937& random) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned>(random()));
    fs::path temp = like;
    std::string name = ".";
    name += like.filename().string();
    name += suffix;
    temp.replace_filename(name);
    return temp.string();
}

// A new file beside the path like, created exclusively so that nothing an
// attacker placed there is written through. Null when it cannot be made.
FILE* createtemp(const fs::path& like, std::string& created) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < TEMPATTEMPTS; ++attempt) {
        std::string temp = tempname(like, random);
        errno = 0;
        if (FILE* f = std::fopen(temp.c_str(), "wbx")) {
            created = std::move(temp);
            return f;
        }
        if (errno != EEXIST) break;
    }
    return nullptr;
}

bool copystream(FILE* from, FILE* to) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, from)) > 0)
        if (std::fwrite(block, 1, n, to) != n) return false;
    return std::ferror(from) == 0;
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
    FILE* f = nullptr;
    if (!target.empty() && fs::exists(status) && !fs::is_regular_file(status)) {
        f = opendirect();
    } else if (!target.empty()) {
        f = createtemp(target, temp_);
        if (f != nullptr) target_ = target.string();
    }
    if (f == nullptr) {
        std::fprintf(stderr, "could not create %s\n", name_);
        return nullptr;
    }
    // A larger buffer than the stream's own: fewer system calls.
    buffer_ = std::make_unique<char[]>(STREAMBUFFER);
    std::setvbuf(f, buffer_.get(), _IOFBF, STREAMBUFFER);
    return f;
}

// A pipe, a terminal or a device cannot be replaced, only written. The
// writer fills in lengths afterwards, so where the stream cannot be
// positioned the copy is made in a temporary file and sent on complete.
FILE* Destination::opendirect() {
    FILE* f = std::fopen(name_, "wb");
    if (f == nullptr || std::fseek(f, 0, SEEK_CUR) == 0) return f;
    // The system's folder for temporary files, named by the system itself:
    // the tool reads no environment variable.
    FILE* spool = createtemp(fs::path(SPOOLFOLDER) / "karvel", temp_);
    if (spool == nullptr) {
        std::fclose(f);
        return nullptr;
    }
    direct_ = f;
    return spool;
}

bool Destination::commit() {
    if (direct_ != nullptr) return send();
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

bool Destination::send() {
    FILE* spool = std::fopen(temp_.c_str(), "rb");
    bool sent = spool != nullptr && copystream(spool, direct_);
    if (spool != nullptr) std::fclose(spool);
    sent = std::fclose(direct_) == 0 && sent;
    direct_ = nullptr;
    discard();
    if (!sent) std::fprintf(stderr, "could not write %s\n", name_);
    return sent;
}

void Destination::discard() {
    if (direct_ != nullptr) {
        std::fclose(direct_);
        direct_ = nullptr;
    }
    if (temp_.empty()) return;
    std::remove(temp_.c_str());
    temp_.clear();
}
