// Fuzz target: the scan of any input into a TrackList, then both forms of
// the listing into /dev/null.
#include <cstdio>

#include "fuzzfiles.h"
#include "mtrack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrackList list(fuzzinput(data, size));
    list.print(fuzznull(), false);
    list.print(fuzznull(), true);
    for (int32_t n = 0; n <= list.getntracks() + 1; ++n) {
        if (const TrackInfo* info = list.track(static_cast<int16_t>(n))) {
            if (info->channel_ >= -2 && info->channel_ <= 15) channeltext(info->channel_);
        }
    }
    return 0;
}
