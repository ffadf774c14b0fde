// Time keeping: the millisecond time of the current track, and conversions
// between tick counts and durations.
#include "quorel.h"

namespace {

__extension__ typedef unsigned __int128 uint128;

}  // namespace

// With m = ceil(2^64 / d), floor(x * m / 2^64) is floor(x / d) for every x
// and d below 2^32: the error of m is below 1, so that of the product is
// below x / 2^64, which is less than 1 / d.
uint32_t MidiRead::quotient(uint32_t x) {
    if (timediv_ != divisor_) {
        divisor_ = timediv_;
        reciprocal_ = divisor_ > 1 ? UINT64_MAX / divisor_ + 1 : 0;
    }
    if (divisor_ <= 1) return x;
    return static_cast<uint32_t>((uint128{x} * reciprocal_) >> 64);
}

// Closed form of adding msperbeat_ / timediv_ milliseconds once per tick;
// the 64-bit sum cannot overflow since both factors are below 2^32.
void MidiRead::advancetime(uint32_t n, uint32_t& ms, uint32_t& rest) {
    ms = mstime_;
    rest = msrest_;
    if (n == 0 || timediv_ == 0) return;
    uint64_t total = uint64_t{msrest_} + uint64_t{n} * msperbeat_;
    if (total <= UINT32_MAX) {
        // The common case, a short delta: divide by multiplying with the
        // divisor's reciprocal, which is exact for 32-bit operands.
        const uint32_t small = static_cast<uint32_t>(total);
        const uint32_t whole = quotient(small);
        ms = mstime_ + whole;
        rest = small - whole * timediv_;
        return;
    }
    ms = static_cast<uint32_t>(mstime_ + total / timediv_);
    rest = static_cast<uint32_t>(total % timediv_);
}

uint32_t MidiRead::tickattime(uint32_t ms, uint32_t rest) {
    if (msperbeat_ == 0) return tickpos_;   // without a tempo no tick can be told
    bool forward = ms > mstime_ || (ms == mstime_ && rest >= msrest_);
    uint32_t whole;
    uint64_t frac;   // up to twice timediv_
    if (forward) {
        whole = ms - mstime_;
        if (rest >= msrest_) {
            frac = rest - msrest_;
        } else {
            frac = uint64_t{rest} + timediv_ - msrest_;
            --whole;
        }
    } else {
        whole = mstime_ - ms;
        if (msrest_ >= rest) {
            frac = msrest_ - rest;
        } else {
            frac = uint64_t{msrest_} + timediv_ - rest;
            --whole;
        }
    }
    uint32_t count = static_cast<uint32_t>((uint64_t{whole} * timediv_ + frac) / msperbeat_);
    return forward ? tickpos_ + count : tickpos_ - count;
}

// A division of 0 or a tempo of 0 comes from the file, not from a mistake
// of the caller: no duration or tick count can be told then, and the
// conversions give 0, as the time keeping stands still.
uint32_t MidiRead::tickstotime(uint32_t a, uint32_t b) {
    if (unitsperbeat_ == 0) return 0;
    uint32_t lo = a < b ? a : b;
    uint32_t hi = a < b ? b : a;
    // Dividing the larger operand first keeps the product within 32 bits.
    return lo * (hi / static_cast<uint32_t>(int32_t{unitsperbeat_}));
}

uint32_t MidiRead::timetoticks(uint32_t time, uint32_t msperbeat) {
    if (unitsperbeat_ == 0 || msperbeat == 0) return 0;
    // Cancel factors of two, first against the division, then the time.
    int16_t c = unitsperbeat_;
    while (msperbeat % 2 == 0) {
        if (c % 2 == 0) {
            c = static_cast<int16_t>(c >> 1);
        } else if (time % 2 != 0) {
            break;
        } else {
            time >>= 1;
        }
        msperbeat >>= 1;
    }
    uint32_t factor = static_cast<uint32_t>(int32_t{c});
    if (time >= 65536) return factor * (time / msperbeat);
    return time * factor / msperbeat;
}
