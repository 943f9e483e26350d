/*
 * Tests LikePattern and LikeMatch, a matcher where * takes any run, ? one character, # one digit
 * and [...] a list with ranges and ! negation. A fixed table covers each construct and its edge
 * readings, random pairs are compared with a reference reading, and long texts check that matching
 * does not back-track exponentially.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/LikeReference.h"
#include "core/util/Wildcard.h"

namespace {

using wildcard::LikeMatch;
using wildcard::LikePattern;

struct Case {
    const char* text;
    const char* pattern;
    bool match;
};

TEST(LikePattern, EachConstruct) {
    // Edge readings: an unclosed "[" and a "]" outside a list are literal, "[]" matches nothing
    // and "[!]" any one character, "-" at either end of a list is literal, a reversed range
    // matches nothing, and letters are case-sensitive.
    const Case cases[] = {
        {"", "", true},          {"a", "", false},         {"", "*", true},
        {"abc", "a?c", true},    {"ac", "a?c", false},     {"abc", "a*", true},
        {"abc", "*c", true},     {"abc", "*b", false},     {"a1c", "a#c", true},
        {"abc", "a#c", false},   {"a42", "a##", true},     {"#", "#", false},
        {"b", "[abc]", true},    {"d", "[abc]", false},    {"d", "[!abc]", true},
        {"a", "[!abc]", false},  {"m", "[a-z]", true},     {"M", "[a-z]", false},
        {"5", "[0-9x]", true},   {"x", "[0-9x]", true},    {"-", "[a-]", true},
        {"-", "[-a]", true},     {"b", "[a-]", false},     {"!", "[a!]", true},
        {"m", "[z-a]", false},   {"ab", "a[]b", true},     {"z", "[!]", true},
        {"?", "[?]", true},      {"x", "[?]", false},      {"*", "[*]", true},
        {"ab", "[*]b", false},   {"#", "[#]", true},       {"[", "[[]", true},
        {"a", "[a", false},      {"[a", "[a", true},       {"[abc", "[a*", true},
        {"x[ab", "x[a?", true},  {"a]", "a]", true},       {"]", "[]]", true},
        {"a]b", "a]b", true},    {"ab]", "[ab]]", false},  {"b]", "[ab]]", true},
        {"A", "a", false},       {"\xe9", "[\xe0-\xef]", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LikePattern(c.pattern).Matches(c.text), c.match) << c.text << " vs " << c.pattern;
        // The class and the free function must give the same answer.
        EXPECT_EQ(LikeMatch(c.text, c.pattern), c.match) << c.text << " vs " << c.pattern;
    }
}

TEST(LikePattern, AgreesWithAPlainReadingOfTheLanguage) {
    // Short random patterns over the characters that mean something, against texts
    // over an alphabet that hits them: catches a back-tracking or list-parsing slip.
    std::mt19937 random(12345);
    const std::string patternChars = "ab1-*?#[]!";
    // Texts contain '1' so # can match, and the list characters so their literal readings get
    // tested.
    const std::string textChars = "ab1-![]";
    auto draw = [&](const std::string& from, std::size_t maxLength) {
        // Length is 0 to maxLength inclusive.
        std::string s(random() % (maxLength + 1), ' ');
        for (char& c : s) c = from[random() % from.size()];
        return s;
    };
    // The fixed seed gives the same 20000 pairs each run.
    for (int i = 0; i < 20000; ++i) {
        const std::string pattern = draw(patternChars, 8), text = draw(textChars, 8);
        // ASSERT stops at the first disagreement and prints that pair.
        ASSERT_EQ(LikePattern(pattern).Matches(text), testing_support::LikeReference(text, pattern).Matches())
            << "text \"" << text << "\" pattern \"" << pattern << "\"";
    }
}

TEST(LikePattern, LongTextsReturnAtOnce) {
    // An exponential matcher would not finish these.
    std::string to(100 * 1024, 'a');
    // 100 KiB of 'a' with no 'b', so every split must fail.
    EXPECT_FALSE(LikePattern("*a*a*a*b*").Matches(to));
    EXPECT_FALSE(LikePattern("*a*a*a*a*a*a*a*a*a*a*[!a]*").Matches(to));
    // One 'b' at the very end makes both patterns match.
    to.back() = 'b';
    EXPECT_TRUE(LikePattern("*a*a*a*b*").Matches(to));
    EXPECT_TRUE(LikePattern("*a?a#*b").Matches("xxa1a2yyb"));
}

}  // namespace
