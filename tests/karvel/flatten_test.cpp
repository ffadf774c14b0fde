// -flatten: the tracks merged into one, in the order of every merge of the
// project (support/merges.h), on the fast path and on the general one.
#include <gtest/gtest.h>

#include <string>

#include "karvel.h"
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
    const std::string in = (dir / "in.mid").string(), out = (dir / "out.mid").string();
    fastpath = fast;
    Options options;
    options.srcfile = in.c_str();
    options.flatten = true;
    Source source(in.c_str());
    EXPECT_TRUE(source.open());
    TrackList info(in.c_str());
    Arrangement arrangement;
    EXPECT_TRUE(arrangecopy(info, options, source, arrangement));
    {
        MidiWrite write(out.c_str());
        EXPECT_TRUE(writecopy(info, options, arrangement, source, write));
        EXPECT_TRUE(write.close());
    }
    fastpath = true;
    Recorder r(out.c_str());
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
