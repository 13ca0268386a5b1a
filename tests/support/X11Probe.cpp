/*
 * Answers questions about windows and pixels over an Xlib connection that lives as long as the
 * object. The searches walk the window tree, filter on the pid property and fill an XWin through
 * Describe; the lookups for shown, embedded and popup windows then pick from those lists by
 * parent, viewability and override-redirect. Windows can vanish between any two requests, so
 * server errors are swallowed and a failed request shows up as a null, empty or default result
 * instead.
 */
#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <ostream>
#include <stdexcept>

namespace testsupport
{

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// A window may vanish between listing and asking about it; such errors are
// expected and must not end the test process.
static int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

X11Probe::X11Probe()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        throw std::runtime_error("cannot open the X display named by $DISPLAY");
    // The handler belongs to the whole process, not to this connection, so it also covers other
    // displays opened here and stays in place after the destructor.
    XSetErrorHandler(IgnoreXErrors);
}

X11Probe::~X11Probe()
{
    if (m_display)
        XCloseDisplay(m_display);
}

long X11Probe::PidOf(unsigned long id)
{
    // With True the atom is looked up but not created; None means no client has ever named it, so
    // no window can carry the property.
    Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return -1;
    long pid = -1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, id, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data)
    {
        // Xlib hands back format 32 items as an array of long, 8 bytes each on 64-bit Linux, hence
        // the cast to unsigned long and not to a 32-bit type.
        if (count == 1 && format == 32)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

XWin X11Probe::Describe(unsigned long id, unsigned long parent)
{
    XWin w;
    w.id = id;
    w.parent = parent;
    XWindowAttributes attr;
    // A window already gone keeps the parent passed in and the defaults: not viewable, pid -1.
    // TopLevels can still list such an entry, but the lookups that need a viewable window drop it.
    if (!XGetWindowAttributes(m_display, id, &attr))
        return w;
    // X reports the size without the border, which sits on both sides: width 100 with border 2
    // gives 104.
    w.width = attr.width + 2 * attr.border_width;
    w.height = attr.height + 2 * attr.border_width;
    w.border = attr.border_width;
    w.viewable = attr.map_state == IsViewable;
    w.overrideRedirect = attr.override_redirect;
    // The parent as it is now, asked after the map state: a window can move
    // between being listed and being described, as a tray icon does when
    // the tray host takes it from the root and maps it inside itself.
    Window root, parentNow, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_display, id, &root, &parentNow, &children, &count))
    {
        w.parent = parentNow;
        if (children)
            XFree(children);
    }
    Window child;
    // Window coordinates start inside the border, so the outer corner is at minus the border
    // width; the server translates that point to root coordinates.
    XTranslateCoordinates(m_display, id, DefaultRootWindow(m_display), -attr.border_width,
                          -attr.border_width, &w.x, &w.y, &child);

    w.pid = PidOf(id);
    XClassHint hint;
    if (XGetClassHint(m_display, id, &hint))
    {
        if (hint.res_class)
            w.wmClass = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    char* name = nullptr;
    if (XFetchName(m_display, id, &name) && name)
    {
        w.name = name;
        XFree(name);
    }
    return w;
}

std::vector<XWin> X11Probe::AllWindows()
{
    return WindowsOf(-1);
}

std::vector<XWin> X11Probe::WindowsOf(long pid)
{
    std::vector<XWin> out;
    // An explicit stack replaces recursion. The root goes in with parent 0, which keeps it out of
    // the result.
    std::vector<std::pair<Window, Window>> todo{{DefaultRootWindow(m_display), 0}};
    while (!todo.empty())
    {
        auto [win, parent] = todo.back();
        todo.pop_back();
        if (parent && (pid < 0 || PidOf(win) == pid))
            out.push_back(Describe(win, parent));
        Window root, par, *children = nullptr;
        unsigned int n = 0;
        // Children are walked even when the window itself did not match the pid, since a tray icon
        // sits below a window of another program.
        if (XQueryTree(m_display, win, &root, &par, &children, &n))
        {
            for (unsigned int i = 0; i < n; ++i)
                todo.push_back({children[i], win});
            if (children)
                XFree(children);
        }
    }
    return out;
}

std::vector<XWin> X11Probe::TopLevels()
{
    return TopLevelsOf(-1);
}

std::vector<XWin> X11Probe::TopLevelsOf(long pid)
{
    std::vector<XWin> out;
    Window rootWin = DefaultRootWindow(m_display);
    Window root, par, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(m_display, rootWin, &root, &par, &children, &n))
    {
        for (unsigned int i = 0; i < n; ++i)
        {
            if (pid >= 0 && PidOf(children[i]) != pid)
                continue;
            const XWin w = Describe(children[i], rootWin);
            if (w.parent == rootWin)
                out.push_back(w);
        }
        if (children)
            XFree(children);
    }
    return out;
}

std::optional<XWin> X11Probe::Get(unsigned long id)
{
    XWindowAttributes attr;
    // Describe cannot report a missing window, so that is settled here. The parent 0 passed on is
    // a placeholder that Describe replaces with the current one.
    if (!XGetWindowAttributes(m_display, id, &attr))
        return std::nullopt;
    return Describe(id, 0);
}

std::optional<XWin> X11Probe::ShownTopLevelOf(long pid)
{
    // The pid is compared again because Describe reads it afresh and the window may have gone
    // since the filter. Children are listed bottom to top, so the lowest match in the stacking
    // order wins.
    for (const XWin& w : TopLevelsOf(pid))
        if (w.pid == pid && w.viewable && !w.overrideRedirect)
            return w;
    return std::nullopt;
}

std::vector<XWin> X11Probe::ShownTopLevelsOf(long pid)
{
    std::vector<XWin> shown;
    for (const XWin& w : TopLevelsOf(pid))
        if (w.pid == pid && w.viewable && !w.overrideRedirect)
            shown.push_back(w);
    return shown;
}

std::optional<XWin> X11Probe::EmbeddedWindowOf(long pid)
{
    Window rootWin = DefaultRootWindow(m_display);
    for (const XWin& w : WindowsOf(pid))
        if (w.pid == pid && w.parent != rootWin && w.viewable)
            return w;
    return std::nullopt;
}

// The sums test whether the right and bottom edges lie past the screen's origin: x -100 with width
// 10 ends at -90 and is skipped, x -5 with width 100 ends at 95 and counts.
std::optional<XWin> X11Probe::PopupOf(long pid)
{
    // GTK keeps a small mapped helper window off screen; a popup is on it.
    for (const XWin& w : TopLevelsOf(pid))
        if (w.pid == pid && w.viewable && w.overrideRedirect && w.x + w.width > 0 &&
            w.y + w.height > 0)
            return w;
    return std::nullopt;
}

std::vector<Rgb> X11Probe::Capture(int x, int y, int width, int height)
{
    std::vector<Rgb> out;
    XImage* img =
        XGetImage(m_display, DefaultRootWindow(m_display), x, y, width, height, AllPlanes, ZPixmap);
    // The server refuses a rectangle that is not wholly on the screen; the caller then gets an
    // empty vector, not a clipped one.
    if (!img)
        return out;
    out.reserve(static_cast<size_t>(width) * height);
    // Scales one colour channel to 0..255 whatever its width. Mask 0xF800 shifts down by 11 to 31,
    // so a channel value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255. A zero mask must
    // return early, as the loop would never find a set bit.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (!mask)
            return 0;
        int shift = 0;
        while (!(mask & 1))
        {
            mask >>= 1;
            ++shift;
        }
        unsigned long v = (pixel >> shift) & mask;
        return static_cast<int>(v * 255 / mask);
    };
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
        {
            unsigned long p = XGetPixel(img, col, row);
            out.push_back({channel(p, img->red_mask), channel(p, img->green_mask),
                           channel(p, img->blue_mask)});
        }
    XDestroyImage(img);
    return out;
}

std::vector<std::string> X11Probe::AtomNames(unsigned long window, const char* property)
{
    std::vector<std::string> names;
    const Atom atom = XInternAtom(m_display, property, True);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // At most 64 atoms are read. A property of another type comes back with a count of 0, and so
    // gives no names.
    if (atom == None ||
        XGetWindowProperty(m_display, window, atom, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return names;
    if (format == 32)
        for (unsigned long i = 0; i < count; ++i)
            if (char* name = XGetAtomName(m_display, reinterpret_cast<Atom*>(data)[i]))
            {
                names.push_back(name);
                XFree(name);
            }
    XFree(data);
    return names;
}

std::optional<unsigned long> X11Probe::Cardinal(unsigned long window, const char* property)
{
    const Atom atom = XInternAtom(m_display, property, True);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (atom == None ||
        XGetWindowProperty(m_display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    if (format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

void X11Probe::SendDeleteWindow(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    // Pushes the request out and waits until the server has processed it, not until the program
    // has reacted.
    XSync(m_display, False);
}

Rgb X11Probe::PixelAt(int x, int y)
{
    auto px = Capture(x, y, 1, 1);
    // Real channels are 0 or more, so -1 cannot be mistaken for a pixel on screen.
    return px.empty() ? Rgb{-1, -1, -1} : px[0];
}

int X11Probe::ScreenWidth() const
{
    return DisplayWidth(m_display, DefaultScreen(m_display));
}
int X11Probe::ScreenHeight() const
{
    return DisplayHeight(m_display, DefaultScreen(m_display));
}

}  // namespace testsupport
