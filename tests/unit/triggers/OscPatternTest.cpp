// OSC address patterns: each form OSC gives them, the patterns that cannot
// be read, patterns built to make a backtracking matcher take for ever, and
// many generated pairs held against liblo's lo_pattern_match wherever its
// answer is the one OSC gives (with the differences meant listed).
#include "LibloPatternDomain.h"
#include "osc/OscPattern.h"

#include <gtest/gtest.h>

#ifdef PALISAR_HAVE_LIBLO
#include <lo/lo.h>
#endif

#include <random>
#include <string>

namespace
{

// One row for the two tables below. The strings are std::string because some patterns are built at
// run time to the length of OscPattern::Limit.
struct MatchCase
{
    std::string pattern;
    std::string address;
    bool matches;
    const char* why;
};

TEST(OscPattern, MatchesEachFormOfOscPatternsAndNoMore)
{
    // Rows mostly stand in pairs, a match beside a near miss, so that a matcher too generous fails
    // as surely as one too strict. "{ab,a}b" against "ab" needs the second string: "ab" would use
    // up the address and leave the 'b' of the pattern with nothing.
    const MatchCase cases[] = {
        {"/palisar/show", "/palisar/show", true, "no wildcard: the same bytes"},
        {"/palisar/show", "/palisar/Show", false, "case counts"},
        {"/palisar/show", "/palisar/show/x", false, "the address goes on"},
        {"/palisar/sho", "/palisar/show", false, "the pattern stops short"},

        {"/palisar/F?H/show", "/palisar/FOH/show", true, "'?' is one character"},
        {"/palisar/F?H/show", "/palisar/FH/show", false, "'?' is never none"},
        {"/palisar/?", "/palisar//", false, "nor a '/'"},

        {"/palisar/*/show", "/palisar/FOH/show", true, "'*' is a level's name"},
        {"/palisar/*", "/palisar/show", true, "the last level"},
        {"/palisar/*", "/palisar/FOH/show", false, "'*' stays within its level"},
        {"/*/show", "/palisar/FOH/show", false, "it never makes two levels one"},
        {"/palisar/sh*", "/palisar/show", true, "'*' takes the rest"},
        {"/palisar/*o*", "/palisar/show", true, "'*' around a character"},
        {"/palisar/show*", "/palisar/show", true, "'*' takes nothing too"},
        {"/palisar/**", "/palisar/show", true, "two '*' are one"},
        {"*", "", true, "'*' matches the empty address"},
        {"/palisar/*a*", "/palisar/show", false, "a character '*' must still find"},

        {"[A-F]OH", "FOH", true, "a range"},
        {"[A-E]OH", "FOH", false, "outside the range"},
        {"[F-A]OH", "COH", true, "a range written high to low is the same range"},
        {"[ab-dx]", "c", true, "characters and a range in one set"},
        {"[ab-dx]", "x", true, "the character after a range"},
        {"[!F]OH", "FOH", false, "'!' first: not listed"},
        {"[!F]OH", "GOH", true, "any other character"},
        {"[!F]", "/", false, "a negated set never takes a '/'"},
        {"[/]", "/", false, "nor does a set that lists it"},
        {"[a-]", "-", true, "a '-' last is itself"},
        {"[a-]", "b", false, "and no range to the end"},
        {"[-a]", "-", true, "a '-' first is itself"},
        {"[!-]", "a", true, "negated '-'"},
        {"[a!]", "!", true, "a '!' not first is itself"},
        {"[*?{]", "?", true, "wildcards in a set are characters"},
        {"[a-\xff]", "\xe9", true, "bytes past 127 compare unsigned"},

        {"{FOH,Stage}", "Stage", true, "one string of a list"},
        {"{FOH,Stage}", "Stag", false, "a whole string"},
        {"{FOH,Stage}", "FOHStage", false, "only one of them"},
        {"{FOH,Stage*}", "Stage2", true, "a '*' inside a list"},
        {"{FOH,Stage*}", "FOH", true, "the string before it"},
        {"{FOH,Stage*}", "Green", false, "neither"},
        {"{F?H,[S]tage}", "FAH", true, "'?' and sets inside a list"},
        {"{ab,a}b", "ab", true, "a string that starts another"},
        {"x{,y}", "x", true, "an empty string"},
        {"{}", "", true, "a list of one empty string"},
        {"/palisar/{show,FOH/show}", "/palisar/FOH/show", true, "a '/' inside a list is itself"},
        {"{*}", "a/b", false, "a '*' inside a list stays within its level too"},
        {"/palisar/{FOH,Stage*}/flash", "/palisar/Stage_L/flash", true, "the station example"},

        {"//show", "/palisar/show", true, "\"//\" passes any number of levels"},
        {"//show", "/palisar/FOH/show", true, "two of them"},
        {"//show", "/show", true, "or none"},
        {"/palisar//show", "/palisar/show/show", true, "from where it stands"},
        {"//show", "/palisar/FOHshow", false, "whole levels only"},
        {"/palisar//", "/palisar/show", false, "ending in a '/'"},
        {"{//show,/x}", "/a/show", true, "inside a list too"},

        {"a]b", "a]b", true, "']' outside a set is itself"},
        {"a}b", "a}b", true, "'}' outside a list is itself"},
        {"a,b", "a,b", true, "',' outside a list is itself"},
    };
    for (const MatchCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.why) + ": " + c.pattern + " against " + c.address);
        EXPECT_EQ(OscPatternMatches(c.pattern, c.address), c.matches);
    }
}

TEST(OscPattern, APatternThatCannotBeReadMatchesNothing)
{
    const MatchCase cases[] = {
        {"[abc", "a", false, "a set left open"},
        {"a[", "a", false, "a '[' at the end"},
        {"{a,b", "a", false, "a list left open"},
        {"{a,{b}}", "b", false, "a list inside a list"},
        {"[]", "]", false, "a set of nothing"},
        {"[]a]", "]", false, "the first ']' ends the set, which is empty"},
        {"[!]", "a", false, "a negated set of nothing"},
        {"{[a}", "a", false, "a set left open inside a list"},
        {std::string(OscPattern::Limit + 1, 'a'), std::string(OscPattern::Limit + 1, 'a'), false,
         "longer than the limit"},
        {std::string(OscPattern::Limit, 'a'), std::string(OscPattern::Limit, 'a'), true,
         "as long as the limit"},
    };
    for (const MatchCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        // One field serves both checks, because in this table a pattern that can be read also
        // matches its address. A new row must keep to that: a valid pattern that does not match
        // belongs in the table above.
        EXPECT_EQ(OscPattern(c.pattern).Valid(), c.matches);
        EXPECT_EQ(OscPatternMatches(c.pattern, c.address), c.matches);
    }
}

// Patterns that send a backtracking matcher down one way after another:
// with the '*' before every 'a' it tries each split of the address, a
// number that grows with the power of the '*'. Each of these is answered
// in one pass over the address; one that took for ever would fail on the
// test's time limit, not here.
TEST(OscPattern, PatternsMadeToBacktrackAreAnsweredAllTheSame)
{
    std::string stars;
    // The 3 leaves room for the closing "*b": a pass starts at Limit - 4 at the most and ends at
    // Limit - 2, so the whole is never longer than Limit. One character more and the pattern would
    // be refused unread, and the expectation of no match would pass without any matching done.
    while (stars.size() + 3 < OscPattern::Limit)
        stars += "*a";
    stars += "*b";
    std::string list = "{";
    // The same care with four characters a pass: the list reaches Limit - 2 at the most, and "b}"
    // still fits.
    while (list.size() + 5 < OscPattern::Limit)
        list += "*a*,";
    list += "b}";
    std::string lists;
    // Each pass adds eight characters, and each list can take one 'a', two, or any number, so the
    // ways to share out the address multiply from list to list.
    while (lists.size() + 8 < OscPattern::Limit)
        lists += "{a,*,aa}";
    const std::string as(OscPattern::Limit, 'a');
    EXPECT_FALSE(OscPatternMatches(stars, as));
    EXPECT_TRUE(OscPatternMatches(stars, as + "b"));
    // No '*' takes the '/' at the end, so no string of the list can reach the end of the address.
    // The answer is no only after every way to split the letters is ruled out.
    EXPECT_FALSE(OscPatternMatches(list, as + "/"));
    EXPECT_TRUE(OscPatternMatches(lists, as));
    EXPECT_FALSE(OscPatternMatches(lists, as + "/"));
}

// --- held against liblo -----------------------------------------------------

#ifdef PALISAR_HAVE_LIBLO

bool LibloMatches(const std::string& pattern, const std::string& address)
{
    // liblo takes the address first and the pattern second, the other way round from
    // OscPatternMatches.
    return lo_pattern_match(address.c_str(), pattern.c_str()) != 0;
}

// Where the two answer differently, on purpose: OSC's own rules, which
// liblo bends.
TEST(OscPatternAgainstLiblo, TheDifferencesAreTheseAndMeant)
{
    const struct
    {
        const char* pattern;
        const char* address;
        bool ours;
        const char* why;
    } cases[] = {
        {"{FOH,Stage*}", "Stage2", true, "liblo takes '*' in a list as a character"},
        {"*", "a/b", false, "liblo lets '*' take a '/'"},
        {"?", "/", false, "and '?'"},
        {"[!a]", "/", false, "and a negated set"},
        {"[/]", "/", false, "and a set that lists it"},
        {"{ab,a}b", "ab", true, "liblo tries no second string once one starts the address"},
        {"{a}*", "a", true, "liblo fails where the address ends with a list that '*' follows"},
        {"x{,y}", "x", true, "liblo takes no empty string in a list"},
        {"x{y,}", "x", true, "nor at its end"},
        {"[z-a]", "m", true, "liblo reads a range high to low as its two ends"},
        {"[a-]-", "a-", true, "liblo reads a '-' before ']' as a range to the end"},
        {"[]a]", "]", false, "liblo lists a ']' right after '['; here it ends the set"},
        {"/pali//show", "/palisar/show", false, "liblo lets \"//\" start inside a level"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.why) + ": " + c.pattern + " against " + c.address);
        EXPECT_EQ(OscPatternMatches(c.pattern, c.address), c.ours);
        // Fails when a liblo comes to answer as OscPatternMatches does, which tells the maintainer
        // that the row no longer describes a difference.
        EXPECT_NE(LibloMatches(c.pattern, c.address), c.ours) << "liblo now agrees";
        // LibloDefinesMatch picks the pairs for the generated comparison below. If it let one of
        // these through, that test would report a difference that is meant.
        EXPECT_FALSE(testsupport::LibloDefinesMatch(c.pattern, c.address))
            << "inside the part held against liblo";
    }
}

// "//" over whole levels, as the stations' addresses are reached with it.
TEST(OscPatternAgainstLiblo, BothPassWholeLevelsForTwoSlashes)
{
    // Asks only that the two agree, not what the answer is: 4 addresses with 8 patterns, 32 pairs,
    // some of which match and some not. The generated patterns below never hold a "//", so it is
    // compared here.
    for (const char* address :
         {"/palisar/show", "/palisar/FOH/show", "/palisar/query", "/palisar/FOH/query"})
        for (const char* pattern : {"//show", "//FOH/show", "/palisar//show", "//*", "//q*",
                                    "//{show,query}", "/palisar//FOH/*", "//palisar/show"})
        {
            SCOPED_TRACE(std::string(pattern) + " against " + address);
            EXPECT_EQ(OscPatternMatches(pattern, address), LibloMatches(pattern, address));
        }
}

// Patterns of one to three levels from a small alphabet (so that they
// match often), each level a few of: a character, '?', '*', a set, a list.
class PatternMaker
{
public:
    explicit PatternMaker(unsigned seed) : m_random(seed) {}

    std::string Pattern()
    {
        std::string pattern;
        const int levels = 1 + Below(3);
        for (int level = 0; level < levels; ++level)
        {
            // A '/' goes between levels and never at either end. As an item is never empty, two
            // slashes never meet, and a pattern looks like "a?/[bc]*".
            if (level > 0)
                pattern += '/';
            for (int items = 1 + Below(3); items > 0; --items)
                pattern += Item();
        }
        return pattern;
    }

    // As many levels as the pattern has, since liblo's wildcards would
    // otherwise cross them.
    std::string Address(const std::string& pattern)
    {
        std::string address;
        // Counting slashes is enough because no item contains one: each '/' in the pattern is the
        // end of a level. "a?/b*" gives two words, such as "cab/b".
        for (char c : pattern)
            if (c == '/')
                address += Word() + "/";
        return address + Word();
    }

private:
    // A number from 0 to n - 1; n must be above zero. The C++ standard fixes what mt19937 yields
    // but not what its distributions make of it, so the plain remainder keeps the pairs the same
    // with every standard library.
    int Below(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }
    char Letter() { return "abc"[Below(3)]; }
    std::string Word()
    {
        std::string word;
        for (int n = 1 + Below(5); n > 0; --n)
            word += Letter();
        return word;
    }

    std::string Item()
    {
        // Two draws of the six give a plain letter and one each the other four kinds, so that
        // wildcards are frequent but letters still tie the pattern to its address.
        switch (Below(6))
        {
            case 0:
            case 1: return std::string(1, Letter());
            case 2: return "?";
            case 3: return "*";
            case 4:
            {
                std::string set = Below(3) == 0 ? "[!" : "[";
                // At least one entry, since a set of nothing cannot be read and would match
                // nothing.
                for (int n = 1 + Below(3); n > 0; --n)
                {
                    char low = Letter();
                    if (Below(3) == 0)
                    {
                        char high = Letter();
                        // Put in order because liblo reads a range written high to low as its two
                        // ends, a difference listed above. Equal letters are left as they are, as
                        // in "[b-b]".
                        if (high < low)
                            std::swap(low, high);
                        set += std::string(1, low) + "-" + high;
                    }
                    else
                        set += low;
                }
                return set + "]";
            }
            default:
            {
                // Strings of one length, so that none starts another
                // unless two are the same.
                const int length = 1 + Below(3);
                // The length is drawn once, before the strings, and is at least 1, so no string is
                // empty either: "{ab,cb}" can come out, "{ab,a}" and "{a,}" cannot.
                std::string list = "{";
                for (int n = 1 + Below(3); n > 0; --n)
                {
                    // The list is longer than its '{' once a string is in it, so the first string
                    // gets no comma before it.
                    list += list.size() > 1 ? "," : "";
                    for (int i = 0; i < length; ++i)
                        list += Letter();
                }
                return list + "}";
            }
        }
    }

    std::mt19937 m_random;
};

TEST(OscPatternAgainstLiblo, BothGiveTheSameAnswerWhereLibloFollowsOsc)
{
    // A fixed seed: each run compares the same pairs, and a failure can be repeated.
    PatternMaker maker(20261201);
    int compared = 0;
    int matched = 0;
    int disagreed = 0;
    // Twenty differences are enough to see what is wrong; going on could print thousands more.
    for (int n = 0; n < 300000 && disagreed < 20; ++n)
    {
        const std::string pattern = maker.Pattern();
        const std::string address = maker.Address(pattern);
        if (!testsupport::LibloDefinesMatch(pattern, address))
            continue;
        ++compared;
        const bool ours = OscPatternMatches(pattern, address);
        matched += ours;
        if (ours != LibloMatches(pattern, address))
        {
            ++disagreed;
            // liblo's answer is known here to be the opposite of ours, so it is printed without
            // asking again.
            ADD_FAILURE() << pattern << " against " << address << ": here " << ours << ", liblo "
                          << !ours;
        }
    }
    // The generated pairs must mostly fall where the two are compared, and
    // match often enough to tell a matcher that says no to everything.
    EXPECT_GT(compared, 150000);
    // One in twenty of the compared pairs must match. Were the generator changed so that nearly
    // none did, a matcher that always said no would agree with liblo almost throughout.
    EXPECT_GT(matched, compared / 20);
}

#else

// Bears the name of the real test, so that a build without liblo shows it as skipped instead of
// silently having one test fewer.
TEST(OscPatternAgainstLiblo, BothGiveTheSameAnswerWhereLibloFollowsOsc)
{
    GTEST_SKIP() << "liblo (liblo-dev) was not found when this was built";
}

#endif

}  // namespace
