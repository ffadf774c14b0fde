// A scan of byte fixtures and what its printers write.
#ifndef TESTS_MTRACK_SCAN_H
#define TESTS_MTRACK_SCAN_H

#include <memory>
#include <string>

#include "support/files.h"
#include "mtrack.h"

namespace smf {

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

}  // namespace smf

#endif
