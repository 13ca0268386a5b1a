// Fitted text on the whole road: palisar-send with a line break in its
// TEXT, the program with TextFit=1, the lines seen on the X server.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Launch;
using e2e::Palisar;
using testsupport::Rgb;

// Rows of the window that hold anything but the background, as bands of
// consecutive rows: one band a line of text.
struct Ink
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int bands = 0;
};

Ink InkOf(const std::vector<Rgb>& pixels, int width, int height, const Rgb& background)
{
    Ink ink;
    bool previous = false;
    for (int row = 0; row < height; ++row)
    {
        bool any = false;
        for (int col = 0; col < width; ++col)
            if (pixels[static_cast<size_t>(row) * width + col] != background)
            {
                any = true;
                ink.left = std::min(ink.left, col);
                ink.right = std::max(ink.right, col);
            }
        if (any)
        {
            ink.top = std::min(ink.top, row);
            ink.bottom = row;
            if (!previous)
                ++ink.bands;
        }
        previous = any;
    }
    return ink;
}

TEST(TextFitRoad, ALineBreakFromTheSenderShowsTwoLinesShrunkInsideTheMargins)
{
    // At 96 pt two lines would not fit 300 px less the margins.
    Palisar app(Launch("MidiInPort=Palisar Test In\n"
                       "WindowWidth=600\n"
                       "WindowHeight=300\n"
                       "TextSize=96\n"
                       "TextFit=1\n"));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();

    testsupport::Process::Options options;
    options.args = {"--port", "Desk Out", "show", "3", "blue", "ACT 2\nSCENE 3"};
    options.env["LD_LIBRARY_PATH"] = std::getenv("PALISAR_FAKE_MIDI_DIR");
    options.env["PALISAR_FAKE_MIDI_DEVICES"] = "out:Desk Out";
    options.env["PALISAR_FAKE_MIDI_OUTPUT"] = app.InputPath();
    testsupport::Process sender(std::getenv("PALISAR_SEND_EXE"), options);
    ASSERT_EQ(sender.wait(10s), 0);

    ASSERT_TRUE(app.WaitForAlertShown()) << app.Log();
    const auto w = app.AlertWindow();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->width, 600);
    ASSERT_EQ(w->height, 300);
    const Rgb blue = e2e::ColourOf('B');
    Ink ink;
    EXPECT_TRUE(testsupport::WaitFor("two lines painted",
                                     [&] {
                                         ink =
                                             InkOf(app.x().Capture(w->x, w->y, w->width, w->height),
                                                   w->width, w->height, blue);
                                         return app.Background(*w) == blue && ink.bands == 2;
                                     }))
        << ink.bands << " bands of ink";
    // Margins of 4 %: 24 px left and right, 12 px top and bottom.
    EXPECT_GE(ink.left, 24);
    EXPECT_LE(ink.right, 575);
    EXPECT_GE(ink.top, 12);
    EXPECT_LE(ink.bottom, 287);

    // Written while the alert is painted: waited for as a whole line.
    std::string log;
    size_t fitted = std::string::npos;
    ASSERT_TRUE(testsupport::WaitFor("the text fit logged", [&] {
        log = app.Log();
        fitted = log.find("Text fit: ");
        return fitted != std::string::npos && log.find('\n', fitted) != std::string::npos;
    })) << log;
    int points = 0, lines = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + fitted, "Text fit: %d pt, %d lines", &points, &lines), 2)
        << log;
    EXPECT_EQ(lines, 2);
    EXPECT_LT(points, 96);
}

}  // namespace
