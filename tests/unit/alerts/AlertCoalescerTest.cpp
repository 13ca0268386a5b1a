// A batch of alerts goes through the state table one by one, and reaches
// the window as the one state the batch left.
#include "alert/AlertCoalescer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Calls = std::vector<std::string>;

// The real window and timer, as the calls that reach them.
class WindowCalls : public AlertOutput
{
public:
    void Show(const AlertLook& look) override
    {
        window.push_back("show(" + look.text.ToStdString() + "," +
                         std::to_string(look.colourIndex) +
                         (look.options.blinks ? ",blink " + std::to_string(*look.options.blinks)
                                              : std::string()) +
                         ")");
    }
    void Hide() override { window.push_back("hide"); }
    void StartSplashTimer(int milliseconds) override
    {
        timer.push_back("start(" + std::to_string(milliseconds) + ")");
    }
    void StopSplashTimer() override { timer.push_back("stop"); }

    Calls window;
    Calls timer;
};

struct Step
{
    char command;
    unsigned identity;
    const char* text;
    int colourIndex;
    int blinks = -1;  // -1: none of its own
};

class Road
{
public:
    Road() : coalescer(calls) {}

    void Apply(const std::vector<Step>& steps)
    {
        for (const Step& s : steps)
        {
            Alert alert;
            alert.command = wxString(s.command);
            alert.identity = s.identity;
            alert.colour = "R";
            alert.text = s.text;
            if (s.blinks >= 0)
                alert.options.blinks = s.blinks;
            ApplyAlert(alert, s.colourIndex, 5, active, coalescer);
        }
    }

    WindowCalls calls;
    AlertCoalescer coalescer;
    int active = NoActiveAlert;
};

struct BatchCase
{
    const char* why;
    std::vector<Step> before;  // applied and flushed first: what is on screen
    std::vector<Step> batch;   // applied before one flush
    Calls window;              // what reaches the window at that flush
    int activeAfter;
};

TEST(AlertCoalescer, ABatchReachesTheWindowAsTheStateItLeft)
{
    const Step showOne{'S', 1, "one", 1};
    const Step hideOne{'H', 1, "", 0};
    const Step showTwo{'S', 2, "two", 3};
    const BatchCase cases[] = {
        {"show then hide: the window is not touched", {}, {showOne, hideOne}, {}, -1},
        {"hide, show of another alert: one hide, one show with the new text",
         {showOne},
         {hideOne, showTwo},
         {"hide", "show(two,3)"},
         2},
        {"hide, show of the same text and colour: the window already shows it",
         {showOne},
         {hideOne, showOne},
         {},
         1},
        {"same text in another colour is another alert",
         {showOne},
         {hideOne, {'S', 1, "one", 2}},
         {"hide", "show(one,2)"},
         1},
        {"the same text and colour with options of its own is another alert too",
         {showOne},
         {hideOne, {'S', 1, "one", 1, 3}},
         {"hide", "show(one,1,blink 3)"},
         1},
        {"a show while one is shown is still ignored by the state table",
         {showOne},
         {showTwo},
         {},
         1},
        {"toggles end on the last one: shown",
         {},
         {{'T', 4, "a", 1}, {'T', 4, "a", 1}, {'T', 4, "b", 1}},
         {"show(b,1)"},
         4},
        {"a hide alone hides", {showOne}, {hideOne}, {"hide"}, -1},
        {"an empty batch touches nothing", {showOne}, {}, {}, 1},
    };
    for (const BatchCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        Road road;
        road.Apply(c.before);
        road.coalescer.Flush();
        road.calls.window.clear();
        road.Apply(c.batch);
        EXPECT_TRUE(road.calls.window.empty()) << "the window was touched before the flush";
        road.coalescer.Flush();
        EXPECT_EQ(road.calls.window, c.window);
        EXPECT_EQ(road.active, c.activeAfter);
        EXPECT_FALSE(road.coalescer.Pending());
    }
}

TEST(AlertCoalescer, ThousandsOfShowHidePairsTouchTheWindowOncePerFlushAtMost)
{
    Road road;
    std::vector<Step> pairs;
    for (int i = 0; i < 5000; ++i)
    {
        pairs.push_back({'S', 7, "Bench", 1});
        pairs.push_back({'H', 7, "", 0});
    }
    road.Apply(pairs);
    road.Apply({{'S', 9, "last", 3}});
    road.coalescer.Flush();
    EXPECT_EQ(road.calls.window, Calls{"show(last,3)"});
    road.coalescer.Flush();
    EXPECT_EQ(road.calls.window.size(), 1u) << "a second flush with nothing new does nothing";
}

TEST(AlertCoalescer, TheSplashTimerIsStartedAndStoppedAtOnceNotAtTheFlush)
{
    Road road;
    road.Apply({{'F', 3, "timed", 2}});
    EXPECT_EQ(road.calls.timer, Calls{"start(5000)"});
    EXPECT_TRUE(road.coalescer.Pending());
    road.Apply({{'H', 3, "", 0}});
    EXPECT_EQ(road.calls.timer, (Calls{"start(5000)", "stop"}));
    road.coalescer.Flush();
    EXPECT_TRUE(road.calls.window.empty());

    // The timer running out goes the same way.
    road.Apply({{'F', 3, "timed", 2}});
    road.coalescer.Flush();
    ExpireSplash(road.active, road.coalescer);
    road.coalescer.Flush();
    EXPECT_EQ(road.calls.window, (Calls{"show(timed,2)", "hide"}));
    EXPECT_EQ(road.active, NoActiveAlert);
}

// New settings while an alert is up: it is shown again as it is, so that
// the window takes the new look; with none up, or one only noted and not
// yet shown, the window gets exactly what it would have got anyway.
TEST(AlertCoalescer, RedrawShowsTheAlertOnScreenAgainAsItIs)
{
    Road road;
    road.coalescer.Redraw();
    EXPECT_TRUE(road.calls.window.empty());

    road.Apply({{'S', 1, "one", 1}});
    road.coalescer.Redraw();
    EXPECT_EQ(road.calls.window, (Calls{"show(one,1)", "hide", "show(one,1)"}));
    EXPECT_EQ(road.active, 1);

    road.Apply({{'H', 1, "", 0}});
    road.coalescer.Redraw();
    EXPECT_EQ(road.calls.window, (Calls{"show(one,1)", "hide", "show(one,1)", "hide"}));
}

}  // namespace
