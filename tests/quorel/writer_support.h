// Shared pieces of the writer tests: a writer that records its reports and
// opens its primitives, and what a fresh writer produced from some steps.
#ifndef TESTS_QUOREL_WRITER_SUPPORT_H
#define TESTS_QUOREL_WRITER_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "quorel.h"
#include "support/files.h"

using smf::Bytes;
using smf::readfile;
using smf::TempFile;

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

    void error(const char* message) override { errors.emplace_back(message); }
    void warning(const char* message) override { warnings.emplace_back(message); }

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// What a fresh writer produced from some steps, once closed.
struct Output {
    Bytes bytes;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool closedok = false;
};

inline Output writewith(const std::function<void(TestWriter&)>& steps) {
    TempFile file;
    Output out;
    {
        TestWriter w(file.path());
        steps(w);
        out.closedok = w.close();
        out.errors = w.errors;
        out.warnings = w.warnings;
    }
    out.bytes = readfile(file.path());
    return out;
}

#endif
