// Which display backend the program asks GTK for.
#include <gtest/gtest.h>

#include "desktop/DisplayBackend.h"

namespace
{

TEST(DisplayBackend, AWaylandSessionRunsOnXWaylandUnlessTheUserChoseABackend)
{
    using B = DisplayBackend;
    struct Case
    {
        const char* wayland;
        const char* gdkBackend;
        const char* display;
        B expected;
    } cases[] = {
        {nullptr, nullptr, ":0", B::AsChosen},          // plain X11 session
        {"wayland-0", nullptr, ":0", B::X11OnWayland},  // GNOME or Plasma on Wayland, with XWayland
        {"wayland-0", "", ":0", B::X11OnWayland},       // an empty GDK_BACKEND counts as unset
        {"wayland-0", "wayland", ":0", B::AsChosen},    // the user's own choice wins
        {"wayland-0", "x11", nullptr, B::AsChosen},  // already X11; GTK reports the missing display
        {"wayland-0", nullptr, nullptr, B::DisplayUnset},  // XWayland or not: no X display named
        {"wayland-0", nullptr, "", B::DisplayUnset},       // an empty DISPLAY is none
        {"", nullptr, ":0", B::AsChosen},  // an empty WAYLAND_DISPLAY is no Wayland session
        {nullptr, nullptr, nullptr, B::NoDisplay},    // no desktop session: nowhere to show alerts
        {"", nullptr, "", B::NoDisplay},              // empty is unset, both
        {nullptr, "broadway", nullptr, B::AsChosen},  // a backend named needs neither
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDisplayBackend(c.wayland, c.gdkBackend, c.display), c.expected)
            << "WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)")
            << " GDK_BACKEND=" << (c.gdkBackend ? c.gdkBackend : "(unset)")
            << " DISPLAY=" << (c.display ? c.display : "(unset)");
}

}  // namespace
