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

// Writes the copy of in that options ask for to out, on the fast path or
// on the general one; every step must succeed.
inline void writecopyof(const std::string& in, const std::string& out, Options options,
                        bool fast) {
    fastpath = fast;
    options.srcfile = in.c_str();
    Source source(in.c_str());
    EXPECT_TRUE(source.open());
    TrackList info(in.c_str(), COPYSCAN);
    Arrangement arrangement;
    EXPECT_TRUE(arrangecopy(info, options, source, arrangement));
    {
        MidiWrite write(out.c_str());
        EXPECT_TRUE(writecopy(info, options, arrangement, source, write));
        EXPECT_TRUE(write.close());
    }
    fastpath = true;
}

}  // namespace smf

#endif
