#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace testsupport
{

struct Rgb
{
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

struct XWin
{
    unsigned long id = 0;
    unsigned long parent = 0;
    int x = 0, y = 0;           // top-left in root coordinates
    int width = 0, height = 0;  // outer size, border included
    int border = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    long pid = -1;        // _NET_WM_PID, -1 if unset
    std::string wmClass;  // the class part of WM_CLASS
    std::string name;     // WM_NAME
};

// Looks at the X server from outside, as a user sees it: which windows are
// mapped, where they are, what colour their pixels are. Opens its own
// connection to $DISPLAY.
class X11Probe
{
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    // Every window on the server, depth first from the root.
    std::vector<XWin> AllWindows();
    // The direct children of the root window (still so when described).
    std::vector<XWin> TopLevels();
    std::optional<XWin> Get(unsigned long id);

    // A viewable top-level window of `pid` that is not override-redirect
    // (so not a popup menu or tooltip): the alert window.
    std::optional<XWin> ShownTopLevelOf(long pid);
    // Every such window of `pid`: the alert windows of an alert shown on
    // every display.
    std::vector<XWin> ShownTopLevelsOf(long pid);
    // A window of `pid` that has been reparented away from the root: the
    // tray icon embedded in the tray host.
    std::optional<XWin> EmbeddedWindowOf(long pid);
    // A viewable override-redirect window of `pid`: a popup menu.
    std::optional<XWin> PopupOf(long pid);

    // The names in a property of atoms (_NET_WM_STATE: what a window
    // manager is asked to keep the window as); empty when it is unset.
    std::vector<std::string> AtomNames(unsigned long window, const char* property);
    // A property of one 32-bit number (_NET_WM_USER_TIME), if it is set.
    std::optional<unsigned long> Cardinal(unsigned long window, const char* property);

    // Asks a window to close, as a window manager does for Alt+F4.
    void SendDeleteWindow(unsigned long window);

    Rgb PixelAt(int x, int y);
    // All pixels of a rectangle of the root window, row by row.
    std::vector<Rgb> Capture(int x, int y, int width, int height);
    int ScreenWidth() const;
    int ScreenHeight() const;

private:
    XWin Describe(unsigned long id, unsigned long parent);
    // _NET_WM_PID of a window, -1 if unset.
    long PidOf(unsigned long id);
    // As AllWindows and TopLevels, but only the windows of `pid` (every
    // window when negative). A test polls these every few milliseconds:
    // asking each window for its pid first, and for the rest only when it
    // is the program's, takes one round trip to the server per window
    // instead of six, which under emulation is most of what a wait costs.
    std::vector<XWin> WindowsOf(long pid);
    std::vector<XWin> TopLevelsOf(long pid);
    Display* m_display = nullptr;
};

}  // namespace testsupport
