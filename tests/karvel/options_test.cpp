// How an argument is matched to an option of a table: the two-letter rule
// of the original options, and a prefix no other option shares for the rest.
#include <gtest/gtest.h>

#include "options.h"

namespace {

// Two newer options that share their first letter, as options to come may.
constexpr OptionName NAMES[] = {
    {"-track", true}, {"-order", true}, {"-assign", false}, {"-apply", false}, {"-drop", false},
};

TEST(Options, APrefixSharedByTwoOptionsIsNeither) {
    struct Case {
        const char* arg;
        int index;
    };
    const Case cases[] = {
        {"-t", 0},        {"-tempo", 0},   {"-track", 0},   {"-o", 1},        {"-oxen", 1},
        {"-a", -1},       {"-as", 2},      {"-assign", 2},  {"-ap", 3},       {"-apply", 3},
        {"-assigns", -1}, {"-d", 4},       {"-dr", 4},      {"-dropped", -1}, {"-x", -1},
        {"-", -1},        {"--track", -1}, {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(findoption(NAMES, c.arg), c.index) << c.arg;
}

}  // namespace
