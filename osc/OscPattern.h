#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// OSC 1.0 address patterns, as a sender writes them into a message's
// address to reach several methods at once, matched against one address of
// ours at a time:
//
//   ?          any one character but '/'
//   *          any run of characters, none of them '/' (also none at all)
//   [abc]      one of the characters listed; [a-z] a range (either order:
//              [z-a] is the same); a '-' first or last is itself
//   [!abc]     one character but '/' that is not listed
//   {foo,bar}  one of the strings listed, each of which may hold ? * [...]
//              and '/' in turn; empty strings are allowed
//   //         a '/' and then any number of whole levels (OSC 1.1): //show
//              reaches /palisar/show and /palisar/FOH/show
//
// Every other character, '/' included, stands for itself. No other
// wildcard crosses a '/': /palisar/*/show reaches /palisar/FOH/show, not
// /palisar/show, and /palisar/* reaches /palisar/show only. A pattern that cannot be read (a '[' or '{' left open, a
// '{' inside braces, a set with no character, a pattern longer than
// OscPattern::Limit) matches nothing.
//
// Patterns come from the network: reading one and matching it against an
// address take time in proportion to the product of their lengths and
// memory in proportion to the pattern's, whatever the input (no
// backtracking), and read nothing beyond the two views.
class OscPattern
{
public:
    // The longest pattern read; a longer one matches nothing. The address
    // of a message can be almost as long as its datagram, 64 KiB.
    static constexpr std::size_t Limit = 1024;

    explicit OscPattern(std::string_view pattern);

    // Whether the pattern could be read; one that could not matches nothing.
    bool Valid() const { return m_valid; }
    // Keeps its working space from one call to the next: one pattern is
    // matched on one thread at a time.
    bool Matches(std::string_view address) const;

private:
    enum class Kind : std::uint8_t
    {
        Literal,  // one character: `value`
        Any,      // '?'
        Star,     // '*': stays, or moves on without taking a character
        Set,      // one character of m_sets[value]
        Split,    // goes on at each of m_branches[first .. first + count)
        Jump,     // goes on at `value`
    };
    struct Step
    {
        Kind kind = Kind::Literal;
        std::uint32_t value = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    using CharSet = std::array<std::uint64_t, 4>;

    bool ReadItem(std::string_view pattern, std::size_t* at, bool inBraces);
    void ReadLevels();
    bool ReadSet(std::string_view pattern, std::size_t* at);
    bool ReadBraces(std::string_view pattern, std::size_t* at);
    void Add(std::uint32_t step, std::vector<std::uint32_t>& states) const;
    bool Takes(const Step& step, unsigned char c) const;

    std::vector<Step> m_steps;  // one past the last is "matched"
    std::vector<std::uint32_t> m_branches;
    std::vector<CharSet> m_sets;
    bool m_valid = false;
    // The literal characters the pattern starts with (the steps before its
    // first wildcard), compared at once.
    std::string m_prefix;

    // Matching's working space. The character count at which each step was
    // last reached: a step reached again for the same character is not
    // followed again.
    mutable std::vector<std::uint32_t> m_marks;
    mutable std::uint32_t m_generation = 0;
    mutable std::vector<std::uint32_t> m_pending, m_current, m_next;
};

// The same for one pattern and one address.
bool OscPatternMatches(std::string_view pattern, std::string_view address);
