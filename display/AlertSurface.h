#pragma once
#include <memory>

class wxTopLevelWindow;

// How the alert window goes on and off the screen once the toolkit has
// shown it. The toolkit's own show works out the window's size, place,
// stacking, hints and focus again at every show, and asks the display
// server about some of it (where the window is, which monitor that is,
// whether a window manager runs), waiting for each answer before the
// window is mapped. None of that changes between alerts: the splash
// manager sets size and place itself, and only when they change. So after
// the first show the window is put on screen as it stands, the way an
// alert has to come: at once.
class AlertSurface
{
public:
    virtual ~AlertSurface() = default;

    // Puts the window on screen above the others, without taking the
    // focus, and sends that to the display server at once. False when the
    // toolkit has to show it: it never has, or it hid it itself since.
    virtual bool Map() = 0;
    // Takes the window off the screen at once; false when the toolkit has
    // to (as for Map).
    virtual bool Unmap() = 0;
    // Sends what was drawn or asked for so far, without waiting for it.
    virtual void Flush() = 0;
    // Before a show by the toolkit itself: the window is not to take the
    // focus when it appears.
    virtual void BeforeToolkitShow() = 0;
    // The window, off the screen, was given a new size: the toolkit lays
    // that out only at a later turn of its loop, so the next show is the
    // toolkit's own, which lays it out before the window is mapped.
    virtual void LeaveNextShowToToolkit() = 0;
};

// The surface of `frame` on this platform. Where there is no faster way
// than the toolkit's own show, Map and Unmap always answer false.
std::unique_ptr<AlertSurface> MakeAlertSurface(wxTopLevelWindow& frame);
