// What stands between the OSC thread and the window: the bounded queue of
// alerts, and the reports of what was ignored or dropped, kept to one line
// a minute per reason.
#include "osc/AlertQueue.h"
#include "osc/OscMapping.h"
#include "voice/ReportLimiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using namespace std::chrono_literals;

Alert Numbered(unsigned identity)
{
    // The identity serves as a serial number, by which the tests tell which alerts came through
    // and in what order. It may pass 127 here, since the queue is given the alert directly and no
    // mapping checks it.
    Alert alert;
    alert.identity = identity;
    alert.command = "S";
    alert.colour = "R";
    return alert;
}

std::vector<unsigned> Identities(const std::deque<Alert>& alerts)
{
    std::vector<unsigned> ids;
    for (const Alert& a : alerts)
        ids.push_back(a.identity);
    return ids;
}

TEST(AlertQueue, WakesTheTakerOnceForEverythingAddedUntilItTakes)
{
    AlertQueue queue(100);
    // Push answers whether the taker must be woken: yes for the alert that finds the queue empty,
    // no for 2 and 3, which the same wake-up will fetch.
    EXPECT_TRUE(queue.Push(Numbered(1)));
    EXPECT_FALSE(queue.Push(Numbered(2)));
    EXPECT_FALSE(queue.Push(Numbered(3)));
    EXPECT_EQ(Identities(queue.TakeAll()), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_TRUE(queue.TakeAll().empty());
    EXPECT_TRUE(queue.Push(Numbered(4))) << "empty again: the taker must be woken again";
}

TEST(AlertQueue, WhenFullDropsTheOldestAndCountsThem)
{
    AlertQueue queue(3);
    // With room for three, 3 pushes out 0 and 4 pushes out 1, which leaves 2, 3 and 4 and a count
    // of two dropped.
    for (unsigned id = 0; id < 5; ++id)
        queue.Push(Numbered(id));
    EXPECT_EQ(Identities(queue.TakeAll()), (std::vector<unsigned>{2, 3, 4}));
    EXPECT_EQ(queue.TakeDropped(), 2u);
    EXPECT_EQ(queue.TakeDropped(), 0u) << "each drop is counted once";
}

// A taker that lags behind a sender that never stops: nothing is lost
// without being counted, and no take ever holds more than the capacity.
TEST(AlertQueue, ASenderFasterThanTheTakerNeverGrowsItBeyondItsCapacity)
{
    constexpr size_t kCapacity = 1000;
    constexpr unsigned kSent = 200000;
    AlertQueue queue(kCapacity);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (unsigned i = 0; i < kSent; ++i)
            queue.Push(Numbered(i));
        done = true;
    });
    size_t taken = 0;
    size_t largest = 0;
    unsigned last = 0;
    bool ordered = true;
    for (bool finished = false; !finished;)
    {
        // Read before the take, not after. The sender sets done after its last push, so a take
        // that follows a true done finds all that is left. Read afterwards, alerts pushed in
        // between would be missed by the loop, and last would not reach the newest.
        finished = done;
        const std::deque<Alert> batch = queue.TakeAll();
        largest = std::max(largest, batch.size());
        for (const Alert& a : batch)
        {
            // The first alert has none before it to compare with. A strict comparison also catches
            // an alert handed out twice; gaps are allowed, since the queue may drop.
            ordered = ordered && (taken == 0 || a.identity > last);
            last = a.identity;
            ++taken;
        }
    }
    sender.join();
    taken += queue.TakeAll().size();
    EXPECT_LE(largest, kCapacity);
    EXPECT_TRUE(ordered) << "alerts came out of order";
    // Counted after the join, when nothing more can be pushed: each of the 200000 was either taken
    // or counted as dropped.
    EXPECT_EQ(taken + queue.TakeDropped(), kSent);
    EXPECT_EQ(last, kSent - 1) << "the newest alert is always kept";
}

TEST(ReportLimiter, TellsTheFirstAtOnceAndTheRestOnceAPeriodWithTheirNumber)
{
    ReportLimiter limiter(60s);
    // The limiter is given the time with each call, so the test moves through minutes without
    // waiting.
    const auto t0 = ReportLimiter::Clock::time_point() + 1000s;

    auto first = limiter.Note("unknown colour", "purple", t0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count, 1u);
    EXPECT_EQ(first->detail, "purple");
    EXPECT_FALSE(limiter.NextDue()) << "nothing counted yet";

    EXPECT_FALSE(limiter.Note("unknown colour", "mauve", t0 + 1s));
    // The last argument is how many this note stands for: 1 for "mauve" and 5 here make the 6 that
    // are reported at the end of the period.
    EXPECT_FALSE(limiter.Note("unknown colour", "teal", t0 + 2s, 5));
    ASSERT_TRUE(limiter.NextDue());
    // Counted from the first report at t0, not from the notes that came after it.
    EXPECT_EQ(*limiter.NextDue(), t0 + 60s);
    EXPECT_TRUE(limiter.Due(t0 + 59s).empty());

    const auto due = limiter.Due(t0 + 60s);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].reason, "unknown colour");
    EXPECT_EQ(due[0].count, 6u);
    EXPECT_EQ(due[0].detail, "teal") << "the last one's details";
    EXPECT_FALSE(limiter.NextDue());
    EXPECT_TRUE(limiter.Due(t0 + 200s).empty()) << "told once";

    // Counted again from the report: the next one within a minute of it
    // waits; the first after that minute is told at once.
    EXPECT_FALSE(limiter.Note("unknown colour", "x", t0 + 61s));
    // The report at t0 + 60s holds others back until t0 + 120s. This note comes after that, so it
    // is told at once and takes the waiting one with it: a count of 2.
    const auto late = limiter.Note("unknown colour", "y", t0 + 121s);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->count, 2u);
}

TEST(ReportLimiter, EachReasonHasItsOwnMinute)
{
    ReportLimiter limiter(60s);
    const auto t0 = ReportLimiter::Clock::time_point() + 1000s;
    EXPECT_TRUE(limiter.Note("unknown colour", "a", t0));
    EXPECT_TRUE(limiter.Note("text over the limit", "b", t0 + 1s))
        << "another reason is told at once";
    EXPECT_FALSE(limiter.Note("unknown colour", "c", t0 + 2s));
    EXPECT_FALSE(limiter.Note("dropped", "", t0 + 3s, 0)) << "nothing to count";
    // The note of zero, at the same instant, began no period for "dropped"; had it done so, this
    // one would be held back.
    EXPECT_TRUE(limiter.Note("dropped", "", t0 + 3s, 40));
    const auto due = limiter.Due(t0 + 61s);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].reason, "unknown colour");
}

TEST(ReportLimiter, OutsideTextBecomesOneShortLine)
{
    const struct
    {
        std::string text;
        size_t limit;
        std::string line;
    } cases[] = {
        {"/palisar/blink", 120, "/palisar/blink"},
        {"a\nb\rc\x1b[31md\x7f", 120, "a?b?c?[31md?"},  // no line breaks or terminal escapes
        {std::string(500, 'x'), 10, "xxxxxxxxxx..."},   // a 64 KB path stays a line
        {"", 10, ""},
    };
    // Each control byte becomes one '?', and the "[31m" of an escape stays as harmless text. The
    // limit counts what is kept before the dots: 500 characters cut at 10 give 13.
    for (const auto& c : cases)
        EXPECT_EQ(OneLogLine(c.text, c.limit), c.line);
}

TEST(OscRefusal, EachRefusedMessageIsCountedUnderItsKind)
{
    auto I = [](int64_t v) {
        OscArgument a;
        a.type = 'i';
        a.integer = v;
        return a;
    };
    auto S = [](const std::string& v) {
        OscArgument a;
        a.type = 's';
        a.text = v;
        return a;
    };
    const struct
    {
        const char* path;
        std::vector<OscArgument> args;
        const char* kind;
    } cases[] = {
        {"/palisar/blink", {I(1), S("R")}, "unknown path"},
        {"/palisar/show", {I(1)}, "wrong number of arguments"},
        {"/palisar/show", {S("1"), S("R")}, "wrong types"},
        {"/palisar/show", {I(1), I(2)}, "wrong types"},
        {"/palisar/show", {I(1), S("R"), I(3)}, "wrong types"},
        {"/palisar/show", {I(128), S("R")}, "bad ID"},
        {"/palisar/show", {I(1), S("purple")}, "unknown colour"},
        {"/palisar/show", {I(1), S("R"), S(std::string(493, 'x'))}, "text over the limit"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        std::string why;
        OscRefusal refusal = OscRefusal::UnknownPath;
        EXPECT_FALSE(MapOscMessage(c.path, c.args, &why, &refusal));
        // The kind is a fixed text with nothing from the message in it, so that it can serve as a
        // reason to count under; the details go to why.
        EXPECT_STREQ(OscRefusalText(refusal), c.kind) << why;
    }
}

}  // namespace
