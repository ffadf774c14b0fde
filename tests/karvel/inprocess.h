// The copy that karvel makes, made in the test's own process, so that a
// test can choose the reader's path (fastpath).
#ifndef TESTS_KARVEL_INPROCESS_H
#define TESTS_KARVEL_INPROCESS_H

#include <gtest/gtest.h>

#include <string>

#include "arrangement.h"
#include "options.h"
#include "sortmidi.h"
#include "source.h"

namespace smf {

// Writes the copy of in that options ask for through write, on the fast
// path or on the general one, and closes it: whether both succeeded. Every
// step before the copy must succeed.
inline bool copythrough(const std::string& in, MidiWrite& write, Options options, bool fast) {
    fastpath = fast;
    options.srcfile = in.c_str();
    Source source(in.c_str());
    EXPECT_TRUE(source.open());
    TrackList info(in.c_str(), COPYSCAN);
    Arrangement arrangement;
    EXPECT_TRUE(arrangecopy(info, options, source, arrangement));
    const bool copied = writecopy(info, options, arrangement, source, write);
    const bool closed = write.close();
    fastpath = true;
    return copied && closed;
}

// Writes the copy of in that options ask for to out; every step must
// succeed.
inline void writecopyof(const std::string& in, const std::string& out, const Options& options,
                        bool fast) {
    MidiWrite write(out.c_str());
    EXPECT_TRUE(copythrough(in, write, options, fast)) << in;
}

}  // namespace smf

#endif
