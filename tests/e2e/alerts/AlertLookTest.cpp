// What an alert asks of the screen, with the real program: the letters'
// colours from the settings, blinking, and a trigger's own time, seen on
// the X server.
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;
using testsupport::Rgb;

const Rgb kWhite{255, 255, 255};

std::string Settings(const std::string& extra)
{
    return "MidiInPort=Palisar Test In\nWindowWidth=600\nWindowHeight=200\nTextSize=48\n" + extra;
}

class Look
{
public:
    explicit Look(Palisar& app) : m_app(app) {}

    Rgb Background()
    {
        auto w = m_app.AlertWindow();
        return w ? m_app.Background(*w) : Rgb{-1, -1, -1};
    }
    // Pixels of `colour` in the alert window: the text's ink.
    int Count(const Rgb& colour)
    {
        auto w = m_app.AlertWindow();
        if (!w)
            return 0;
        const auto pixels = m_app.x().Capture(w->x, w->y, w->width, w->height);
        return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour));
    }
    bool Shows(const Rgb& back, const Rgb& text)
    {
        return testsupport::WaitFor("fill and text colour",
                                    [&] { return Background() == back && Count(text) > 0; });
    }

private:
    Palisar& m_app;
};

TEST(AlertLook, LettersTakeTheColoursOfTheSettingsAndABadValueIsNamed)
{
    Palisar app(Launch(Settings("ColourR=#102030\n"
                                "ColourG=#F0E0D0\n"
                                "TextColourG=#0000FF\n"
                                "ColourB=blue\n")));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    EXPECT_TRUE(app.WaitForLog("Palisar: settings line 8, \"ColourB=blue\", sets nothing: not a "
                               "colour as #RRGGBB, so B keeps its colour\n"))
        << app.Log();
    const struct
    {
        char letter;
        Rgb back, text;
        const char* why;
    } cases[] = {
        {'R', {16, 32, 48}, kWhite, "a dark fill of its own: white text"},
        {'G', {240, 224, 208}, {0, 0, 255}, "a fill and a text colour of its own"},
        {'B', {0, 0, 255}, kWhite, "a bad value: the letter keeps its colours"},
        {'Y', {255, 255, 0}, {0, 0, 0}, "a letter without keys: as ever"},
    };
    Look look(app);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        app.Send(Alert(1, 'S', c.letter, "HHHH"));
        ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
        EXPECT_TRUE(look.Shows(c.back, c.text)) << "background " << look.Background();
        app.Send(Alert(1, 'H', c.letter));
        ASSERT_TRUE(app.WaitForAlertHidden());
    }
}

// Blink=3: white (red's text colour) first, then red, and red for good
// once the three blinks are over.
TEST(AlertLook, BlinkStartsEachShowInvertedAndEndsInTheNormalColours)
{
    Palisar app(Launch(Settings("Blink=3\n")));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    Look look(app);
    const Rgb red = e2e::ColourOf('R');
    for (int show = 0; show < 2; ++show)
    {
        SCOPED_TRACE(show == 0 ? "first show" : "the next show blinks again");
        app.Send(Alert(1, 'S', 'R', "HHHH"));
        ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
        EXPECT_TRUE(look.Shows(kWhite, red)) << "never inverted";
        EXPECT_TRUE(look.Shows(red, kWhite));
        // Each phase is a quarter of a second: red for over half a second
        // on end only happens once the blinking is over.
        EXPECT_TRUE(testsupport::WaitFor("red for good", [&] {
            return testsupport::HoldsFor([&] { return look.Background() == red; }, 600ms);
        }));
        app.Send(Alert(1, 'H', 'R'));
        ASSERT_TRUE(app.WaitForAlertHidden());
    }
}

// A trigger of its own time is a timed show of that time, whatever its
// command; here with its own colour and blinks too. Hidden no earlier than
// its time after the note was sent (the program cannot have started the
// time before), and then by its own timer, since a plain show never hides
// by itself.
TEST(AlertLook, ATriggersOwnTimeHidesItsShowAfterThatTime)
{
    Palisar app(
        Launch(Settings("SplashDuration=16\n"
                        "Trigger1=note 1 60 for 1.5 blink 1 on 1 -> show 1 #102030 Standby\n")));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();
    Look look(app);
    const auto sent = std::chrono::steady_clock::now();
    app.Send({0x90, 60, 100});
    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    EXPECT_TRUE(look.Shows({16, 32, 48}, kWhite));
    ASSERT_TRUE(app.WaitForAlertHidden()) << app.Log();
    const auto shownFor = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(shownFor, 1s) << "hidden before its time";
}

}  // namespace
