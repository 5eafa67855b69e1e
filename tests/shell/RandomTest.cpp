#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "shell/RandomHelpers.h"

namespace {

struct RangeCase {
    int a;
    int b;
    int low;
    int high;
};

class RandomInRangeTest : public ::testing::TestWithParam<RangeCase> {};

// Enough draws that every value of a ten-wide range shows up.
constexpr int kDraws = 2000;

TEST_P(RandomInRangeTest, StaysInsideAndReachesBothEnds) {
    const RangeCase& c = GetParam();
    std::srand(12345);
    std::set<int> seen;
    for (int i = 0; i < kDraws; ++i) {
        const int v = RandomInRange(c.a, c.b);
        ASSERT_GE(v, c.low);
        ASSERT_LE(v, c.high);
        seen.insert(v);
    }
    EXPECT_EQ(seen.count(c.low), 1u);
    EXPECT_EQ(seen.count(c.high), 1u);
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.high - c.low + 1));
}

INSTANTIATE_TEST_SUITE_P(Ranges, RandomInRangeTest,
                         ::testing::Values(RangeCase{0, 9, 0, 9}, RangeCase{9, 0, 0, 9},
                                           RangeCase{5, 5, 5, 5}, RangeCase{-3, 3, -3, 3},
                                           RangeCase{3, -3, -3, 3}));

struct DigitCase {
    int n;
    size_t length;  // 0: empty result
};

class RandomDigitStringTest : public ::testing::TestWithParam<DigitCase> {};

TEST_P(RandomDigitStringTest, ShapeFollowsLength) {
    const DigitCase& c = GetParam();
    const std::string s = RandomDigitString(c.n);
    ASSERT_EQ(s.size(), c.length);
    if (c.length == 0) {
        return;
    }
    EXPECT_EQ(s.substr(0, 2), "0.");
    for (size_t i = 2; i < s.size(); ++i) {
        EXPECT_TRUE(s[i] >= '0' && s[i] <= '9') << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RandomDigitStringTest,
                         ::testing::Values(DigitCase{-1, 0}, DigitCase{0, 0}, DigitCase{1, 3},
                                           DigitCase{10, 12}, DigitCase{260, 262},
                                           DigitCase{261, 0}));

TEST(RandomDigitStringTest, SameSeedSameString) {
    std::srand(42);
    const std::string first = RandomDigitString(10);
    std::srand(42);
    EXPECT_EQ(RandomDigitString(10), first);
}

}  // namespace
