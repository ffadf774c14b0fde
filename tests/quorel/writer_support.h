// Shared pieces of the writer tests: a writer that records its reports and
// opens its primitives, temporary output files, and reading them back.
#ifndef TESTS_QUOREL_WRITER_SUPPORT_H
#define TESTS_QUOREL_WRITER_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "quorel.h"

using Bytes = std::vector<uint8_t>;

class TestWriter : public MidiWrite {
public:
    using MidiWrite::MidiWrite;
    // Closing here, not in the base destructor, keeps the reports recorded.
    ~TestWriter() override { close(); }

    using MidiWrite::flush;
    using MidiWrite::seek;
    using MidiWrite::write16;
    using MidiWrite::write24;
    using MidiWrite::write32;
    using MidiWrite::writebyte;
    using MidiWrite::writedata;
    using MidiWrite::writevarlen;

    int32_t curpos() const { return curpos_; }
    int32_t filesize() const { return filesize_; }
    int16_t bufpos() const { return bufpos_; }
    int16_t buflen() const { return buflen_; }

    void error(const char* message) override { errors.emplace_back(message); }
    void warning(const char* message) override { warnings.emplace_back(message); }

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// A file name in the test's temporary folder, removed afterwards.
class TempFile {
public:
    explicit TempFile(const std::string& stem)
        : path_(::testing::TempDir() + "quorel_" + stem + "_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter()++) + ".mid") {}
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const char* path() const { return path_.c_str(); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string path_;
};

inline Bytes readbytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a fresh writer produced from some steps, once closed.
struct Output {
    Bytes bytes;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool closedok = false;
};

inline Output writewith(const std::function<void(TestWriter&)>& steps) {
    TempFile file("out");
    Output out;
    {
        TestWriter w(file.path());
        steps(w);
        out.closedok = w.close();
        out.errors = w.errors;
        out.warnings = w.warnings;
    }
    out.bytes = readbytes(file.path());
    return out;
}

#endif
