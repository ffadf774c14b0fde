// A scan of byte fixtures and what its printers write.
#ifndef TESTS_MTRACK_SCAN_H
#define TESTS_MTRACK_SCAN_H

#include <cstdio>
#include <memory>
#include <string>

#include "karvel/midibytes.h"
#include "mtrack.h"

namespace midibytes {

// What print writes to a stream, as text.
template <typename Printer>
std::string printed(Printer print) {
    FILE* f = std::tmpfile();
    print(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

// Writes bytes to a scratch file in.mid and scans it.
class Scan {
public:
    explicit Scan(const Bytes& bytes, uint16_t scanflags = 0) {
        writefile(dir_ / "in.mid", bytes);
        list_ = std::make_unique<TrackList>((dir_ / "in.mid").c_str(), scanflags);
    }
    TrackList& operator*() { return *list_; }
    TrackList* operator->() { return list_.get(); }

    std::string listing(bool detailed) {
        return printed([&](FILE* f) { list_->print(f, detailed); });
    }
    std::string json() {
        return printed([&](FILE* f) { list_->printjson(f, "in.mid"); });
    }
    std::string graph(bool blocks) {
        return printed([&](FILE* f) { list_->printgraph(f, blocks); });
    }

private:
    ScratchDir dir_;
    std::unique_ptr<TrackList> list_;
};

// A tempo event after a delta of 0.
inline Bytes tempo(uint32_t t) {
    return {0x00, 0xFF, 0x51, 0x03, uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)};
}

}  // namespace midibytes

#endif
