/*
 * Checks MatchesMask against a table: '*' matches any run of bytes, even an empty one, '?' matches
 * exactly one byte, and every other byte must equal itself, with case counted, across the whole
 * name. A separate test gives a long name and a mask of many stars, where a matcher that
 * backtracks naively would take exponential time.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/lcl/DirList.h"

namespace {

struct MaskCase {
    std::string Name;
    std::string Mask;
    bool Matches;
};

// gtest prints a parameter through this, so a failing row shows its name and mask instead of raw
// bytes.
void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << '"' << c.Name << "\" ~ \"" << c.Mask << '"';
}

class MaskMatching : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskMatching, StarIsAnyRunQuestionMarkIsOneByteAndCaseMatters)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Matches) << '"' << c.Name << "\" against \"" << c.Mask << '"';
}

// "aaaa" fails against "a*a*a*a*a" because the mask needs five a's. "a?c" matches itself because
// '?' takes the literal '?'. "abcbdx" fails because "a*b?" must end one byte after a 'b'.
INSTANTIATE_TEST_SUITE_P(Table, MaskMatching, ::testing::Values(
    MaskCase{"Test", "*Test*", true},
    MaskCase{"Test_0815", "*Test*", true},
    MaskCase{"MyTest", "*Test*", true},
    MaskCase{"a_Test_b", "*Test*", true},
    MaskCase{"test_1", "*Test*", false},
    MaskCase{"TEST", "*Test*", false},
    MaskCase{"Tes", "*Test*", false},
    MaskCase{"TeTestst", "*Test*", true},
    MaskCase{"TesTest", "*Test", true},
    MaskCase{"TestX", "*Test", false},
    MaskCase{"", "*", true},
    MaskCase{".", "*", true},
    MaskCase{".hidden", "*", true},
    MaskCase{"", "?", false},
    MaskCase{"abc", "a?c", true},
    MaskCase{"ac", "a?c", false},
    MaskCase{"abbc", "a?c", false},
    MaskCase{"a?c", "a?c", true},
    MaskCase{"a*c", "a*c", true},
    MaskCase{"abc", "abc", true},
    MaskCase{"abcd", "abc", false},
    MaskCase{"abc", "abcd", false},
    MaskCase{"a", "**", true},
    MaskCase{"abcbd", "a*b?", true},
    MaskCase{"abcbdx", "a*b?", false},
    MaskCase{"mississippi", "m*iss*ppi", true},
    MaskCase{"aaaa", "a*a*a*a*a", false},
    MaskCase{"Test\xff\x01", "Test??", true},
    MaskCase{"Test\xff", "*\xff", true}));

TEST(MaskMatchingCost, ALongNameAgainstManyStarsEndsQuickly)
{
    // A name that almost fits a mask of many stars is the classic worst case of a naive
    // backtracking matcher (exponential); this one must answer at once.
    std::string name(4000, 'a');
    // Thirty "*a" pairs then "*b": 4000 a's can fill every "a" but never the final 'b', so the
    // first call must fail; with a "b" appended, it matches.
    std::string mask;
    for (int i = 0; i < 30; ++i)
        mask += "*a";
    mask += "*b";
    EXPECT_FALSE(MatchesMask(name, mask));
    EXPECT_TRUE(MatchesMask(name + "b", mask));
}

}  // namespace
