// Allocations that fail during the scan are errors the scan reports, never
// the internal check. The array form of new (std::nothrow), which the scan
// uses for its table and its names, is replaced for this test program so
// that a request of one chosen size can be made to fail.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#include "support/files.h"
#include "mtrack.h"

namespace {

// A request of this many bytes fails; 0: none does.
size_t failingsize = 0;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size == failingsize && size != 0) return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

using namespace smf;

TEST(OutOfMemory, ANameThatCannotBeHeldIsReportedAndTheScanGoesOn) {
    ScratchDir dir;
    // The name's 99 bytes and its terminating zero: a request no other
    // allocation of the scan makes.
    const std::string longname(99, 'n');
    writefile(dir / "in.mid", header(1, 2, 96) + track(name(longname) + program(0, 5) + EOT) +
                                  track(name("Two") + EOT));
    failingsize = longname.size() + 1;
    testing::internal::CaptureStdout();
    TrackList scan((dir / "in.mid").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    failingsize = 0;
    EXPECT_EQ(out, "error: out of memory\n");
    ASSERT_NE(scan.track(1), nullptr);
    EXPECT_STREQ(scan.track(1)->name(), "");
    EXPECT_EQ(scan.track(1)->program_[0], 5);
    ASSERT_NE(scan.track(2), nullptr);
    EXPECT_STREQ(scan.track(2)->name(), "Two");
}

}  // namespace
