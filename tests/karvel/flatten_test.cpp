// -flatten: the tracks merged into one, in the order of every merge of the
// project (support/merges.h), on the fast path and on the general one.
#include <gtest/gtest.h>

#include <string>

#include "inprocess.h"
#include "support/files.h"
#include "support/merges.h"
#include "support/recorder.h"

namespace {

using merges::Merge;
using merges::MERGES;
using smf::ScratchDir;

// The flattened copy of in.mid, made as the tool makes it, as its reader
// reports it: its events only.
Lines flattened(const ScratchDir& dir, bool fast) {
    Options options;
    options.flatten = true;
    smf::writecopyof((dir / "in.mid").string(), (dir / "out.mid").string(), options, fast);
    Recorder r((dir / "out.mid").c_str());
    EXPECT_EQ(r.run(), 1);
    return r.without({"header(", "trackstart(", "trackend(", "percent(", "finished("});
}

class Flatten : public ::testing::TestWithParam<Merge> {};

TEST_P(Flatten, MergesAsEveryMergeDoes) {
    ScratchDir dir;
    smf::writefile(dir / "in.mid", GetParam().file);
    for (bool fast : {true, false})
        EXPECT_EQ(merges::bytick(flattened(dir, fast)), merges::bytick(GetParam().expected))
            << (fast ? "fast path" : "general path");
}

INSTANTIATE_TEST_SUITE_P(Cases, Flatten, ::testing::ValuesIn(MERGES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
