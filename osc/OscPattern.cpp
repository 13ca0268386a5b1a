#include "osc/OscPattern.h"

#include <utility>

// The pattern is read into steps of a machine that is in several of them
// at once: a step that takes a character (a literal, '?', a set, '*'), or
// one that only leads on (the start of a brace list to each of its
// strings, the end of one of them to what follows the list, and the same
// for the levels a "//" may pass). Matching
// follows every step the address so far can have reached, a character at a
// time; no step is visited twice for one character. So a pattern can never
// make the matcher try one way after another ("*a*a*a*a*b" against a long
// run of 'a's costs what it costs to read them), which is what took time
// growing with the power of the '*' in backtracking matchers.

namespace
{

constexpr unsigned char kLevel = '/';

void Insert(std::array<std::uint64_t, 4>& set, unsigned char c)
{
    set[c / 64] |= std::uint64_t(1) << (c % 64);
}

bool Has(const std::array<std::uint64_t, 4>& set, unsigned char c)
{
    return (set[c / 64] >> (c % 64)) & 1;
}

}  // namespace

OscPattern::OscPattern(std::string_view pattern)
{
    if (pattern.size() > Limit)
        return;
    std::size_t at = 0;
    while (at < pattern.size())
        if (!ReadItem(pattern, &at, false))
        {
            m_steps.clear();
            return;
        }
    for (const Step& step : m_steps)
    {
        if (step.kind != Kind::Literal)
            break;
        m_prefix += static_cast<char>(step.value);
    }
    m_valid = true;
}

bool OscPattern::ReadItem(std::string_view pattern, std::size_t* at, bool inBraces)
{
    const char c = pattern[*at];
    switch (c)
    {
        case '*':
            m_steps.push_back({Kind::Star, 0, 0, 0});
            ++*at;
            return true;
        case '?':
            m_steps.push_back({Kind::Any, 0, 0, 0});
            ++*at;
            return true;
        case '[': return ReadSet(pattern, at);
        case '/':
            if (*at + 1 < pattern.size() && pattern[*at + 1] == '/')
            {
                ReadLevels();
                *at += 2;
                return true;
            }
            m_steps.push_back({Kind::Literal, kLevel, 0, 0});
            ++*at;
            return true;
        // OSC has no lists within lists.
        case '{': return !inBraces && ReadBraces(pattern, at);
        default:
            m_steps.push_back({Kind::Literal, static_cast<unsigned char>(c), 0, 0});
            ++*at;
            return true;
    }
}

// "//": a '/', then any number of whole levels, each with its '/': the
// steps of "/" and then "(*/)*".
void OscPattern::ReadLevels()
{
    m_steps.push_back({Kind::Literal, kLevel, 0, 0});
    const auto loop = static_cast<std::uint32_t>(m_steps.size());
    m_steps.push_back({Kind::Split, 0, static_cast<std::uint32_t>(m_branches.size()), 2});
    m_steps.push_back({Kind::Star, 0, 0, 0});
    m_steps.push_back({Kind::Literal, kLevel, 0, 0});
    m_steps.push_back({Kind::Jump, loop, 0, 0});
    m_branches.push_back(loop + 1);
    m_branches.push_back(static_cast<std::uint32_t>(m_steps.size()));
}

bool OscPattern::ReadSet(std::string_view pattern, std::size_t* at)
{
    std::size_t i = *at + 1;
    const bool negate = i < pattern.size() && pattern[i] == '!';
    if (negate)
        ++i;
    CharSet set{};
    bool listed = false;
    while (i < pattern.size() && pattern[i] != ']')
    {
        const auto low = static_cast<unsigned char>(pattern[i]);
        // A range needs a character on either side of its '-'; one that is
        // first or last in the set is only itself.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']')
        {
            auto from = low;
            auto to = static_cast<unsigned char>(pattern[i + 2]);
            if (from > to)
                std::swap(from, to);
            for (unsigned c = from; c <= to; ++c)
                Insert(set, static_cast<unsigned char>(c));
            i += 3;
        }
        else
        {
            Insert(set, low);
            ++i;
        }
        listed = true;
    }
    if (i >= pattern.size() || !listed)
        return false;
    if (negate)
        for (std::uint64_t& word : set)
            word = ~word;
    // A set stands for one character of one level of the address.
    set[kLevel / 64] &= ~(std::uint64_t(1) << (kLevel % 64));
    m_steps.push_back({Kind::Set, static_cast<std::uint32_t>(m_sets.size()), 0, 0});
    m_sets.push_back(set);
    *at = i + 1;
    return true;
}

bool OscPattern::ReadBraces(std::string_view pattern, std::size_t* at)
{
    const auto split = static_cast<std::uint32_t>(m_steps.size());
    m_steps.push_back({Kind::Split, 0, 0, 0});
    std::vector<std::uint32_t> starts, ends;
    std::size_t i = *at + 1;
    for (;;)
    {
        starts.push_back(static_cast<std::uint32_t>(m_steps.size()));
        while (i < pattern.size() && pattern[i] != ',' && pattern[i] != '}')
            if (!ReadItem(pattern, &i, true))
                return false;
        if (i >= pattern.size())
            return false;
        ends.push_back(static_cast<std::uint32_t>(m_steps.size()));
        m_steps.push_back({Kind::Jump, 0, 0, 0});
        if (pattern[i++] == '}')
            break;
    }
    // A "//" inside the list has its own branches: this list's go after
    // them, side by side.
    Step& list = m_steps[split];
    list.first = static_cast<std::uint32_t>(m_branches.size());
    list.count = static_cast<std::uint32_t>(starts.size());
    m_branches.insert(m_branches.end(), starts.begin(), starts.end());
    for (std::uint32_t end : ends)
        m_steps[end].value = static_cast<std::uint32_t>(m_steps.size());
    *at = i;
    return true;
}

void OscPattern::Add(std::uint32_t step, std::vector<std::uint32_t>& states) const
{
    m_pending.clear();
    m_pending.push_back(step);
    while (!m_pending.empty())
    {
        const std::uint32_t s = m_pending.back();
        m_pending.pop_back();
        if (m_marks[s] == m_generation)
            continue;
        m_marks[s] = m_generation;
        if (s == m_steps.size())
        {
            states.push_back(s);
            continue;
        }
        const Step& here = m_steps[s];
        switch (here.kind)
        {
            case Kind::Split:
                for (std::uint32_t b = here.count; b-- > 0;)
                    m_pending.push_back(m_branches[here.first + b]);
                break;
            case Kind::Jump: m_pending.push_back(here.value); break;
            case Kind::Star:
                states.push_back(s);
                m_pending.push_back(s + 1);
                break;
            case Kind::Literal:
            case Kind::Any:
            case Kind::Set: states.push_back(s); break;
        }
    }
}

bool OscPattern::Takes(const Step& step, unsigned char c) const
{
    switch (step.kind)
    {
        case Kind::Literal: return c == step.value;
        case Kind::Any:
        case Kind::Star: return c != kLevel;
        case Kind::Set: return Has(m_sets[step.value], c);
        case Kind::Split:
        case Kind::Jump: break;
    }
    return false;
}

bool OscPattern::Matches(std::string_view address) const
{
    if (!m_valid)
        return false;
    const auto done = static_cast<std::uint32_t>(m_steps.size());
    // A new count for each character; the marks start again before it
    // could wrap.
    if (m_marks.size() != m_steps.size() + 1 ||
        std::uint64_t(m_generation) + address.size() + 2 > UINT32_MAX)
    {
        m_marks.assign(m_steps.size() + 1, 0);
        m_generation = 0;
    }
    // No step leads back into the first ones: past a prefix that is
    // there, the machine starts at the step after it.
    if (address.compare(0, m_prefix.size(), m_prefix) != 0)
        return false;
    ++m_generation;
    m_current.clear();
    Add(static_cast<std::uint32_t>(m_prefix.size()), m_current);
    for (const char c : address.substr(m_prefix.size()))
    {
        ++m_generation;
        m_next.clear();
        for (const std::uint32_t s : m_current)
        {
            if (s == done || !Takes(m_steps[s], static_cast<unsigned char>(c)))
                continue;
            // A '*' stays where it is for the next character too.
            Add(m_steps[s].kind == Kind::Star ? s : s + 1, m_next);
        }
        if (m_next.empty())
            return false;
        m_current.swap(m_next);
    }
    return m_marks[done] == m_generation;
}

bool OscPatternMatches(std::string_view pattern, std::string_view address)
{
    return OscPattern(pattern).Matches(address);
}
