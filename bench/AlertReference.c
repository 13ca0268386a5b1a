/* The benchmark's yardstick: what an alert costs on this machine when
 * nothing but the X server stands between the input and the screen. It
 * takes the same inputs as palisar (raw MIDI bytes from a FIFO, as the
 * PortMidi test double is fed, and OSC datagrams on loopback), and shows
 * the same alert window: an override-redirect window of the same size,
 * centred on the screen, filled with the alert's colour and its text drawn
 * in the middle. Everything that needs a reply from the X server (the
 * font, the atoms) is asked for once at start; a show is one map and a
 * flush, the paint follows the Expose, a hide is one unmap and a flush.
 *
 *   palisar_alert_reference --fifo PATH --osc-port N [--width W --height H]
 *
 * Understands the alert message "S" and "H" (F0 7D 50 4C id S|H colour
 * text F7) and /palisar/show ,iss / ,is and /palisar/hide ,i; anything
 * else is ignored. Only one alert is on screen at a time, as in palisar.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

enum
{
    kMaxText = 512,
    kMaxSysEx = 1024
};

struct Alert
{
    Display* display;
    Window window;
    GC gc;
    XFontStruct* font;
    int width, height;
    int shown;
    int identity;
    unsigned long fill, ink;
    char text[kMaxText + 1];
    int textLength;
};

/* The alert's colours by letter, as palisar has them by default. */
static void Colours(char letter, unsigned long* fill, unsigned long* ink)
{
    static const struct
    {
        char letter;
        unsigned long fill, ink;
    } table[] = {
        {'P', 0xFF00FF, 0xFFFFFF}, {'R', 0xFF0000, 0xFFFFFF}, {'G', 0x009900, 0xFFFFFF},
        {'B', 0x0000FF, 0xFFFFFF}, {'Y', 0xFFFF00, 0x000000}, {'O', 0xFFA500, 0x000000},
        {'E', 0x7F7F7F, 0xFFFFFF}, {'W', 0xFFFFFF, 0x000000}, {'K', 0x000000, 0xFFFFFF},
    };
    size_t i;
    if (letter >= 'a' && letter <= 'z')
        letter = (char)(letter - 'a' + 'A');
    for (i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (table[i].letter == letter)
        {
            *fill = table[i].fill;
            *ink = table[i].ink;
            return;
        }
    *fill = 0x7F7F7F;
    *ink = 0xFFFFFF;
}

static void Show(struct Alert* a, int identity, char colour, const char* text, int length)
{
    unsigned long fill, ink;
    if (a->shown)
        return;
    a->shown = 1;
    a->identity = identity;
    Colours(colour, &fill, &ink);
    if (fill != a->fill)
        XSetWindowBackground(a->display, a->window, fill);
    a->fill = fill;
    a->ink = ink;
    if (length > kMaxText)
        length = kMaxText;
    memcpy(a->text, text, (size_t)length);
    a->text[length] = '\0';
    a->textLength = length;
    XMapRaised(a->display, a->window);
    XFlush(a->display);
}

static void Hide(struct Alert* a, int identity)
{
    if (!a->shown || identity != a->identity)
        return;
    a->shown = 0;
    XUnmapWindow(a->display, a->window);
    XFlush(a->display);
}

/* One whole paint: the fill, then the text centred on it. */
static void Paint(struct Alert* a)
{
    int direction, ascent, descent;
    XCharStruct extent;
    XTextExtents(a->font, a->text, a->textLength, &direction, &ascent, &descent, &extent);
    XSetForeground(a->display, a->gc, a->fill);
    XFillRectangle(a->display, a->window, a->gc, 0, 0, (unsigned)a->width, (unsigned)a->height);
    XSetForeground(a->display, a->gc, a->ink);
    XDrawString(a->display, a->window, a->gc, (a->width - extent.width) / 2,
                (a->height - (ascent + descent)) / 2 + ascent, a->text, a->textLength);
    XFlush(a->display);
}

/* A whole SysEx message, F0 to F7. */
static void OnSysEx(struct Alert* a, const unsigned char* m, int length)
{
    int end;
    if (length < 8 || m[1] != 0x7D || m[2] != 0x50 || m[3] != 0x4C)
        return;
    for (end = 7; end < length && m[end] != 0xF7 && m[end] != 0x00; ++end)
        ;
    if (m[5] == 'S' || m[5] == 's')
        Show(a, m[4], (char)m[6], (const char*)m + 7, end - 7);
    else if (m[5] == 'H' || m[5] == 'h')
        Hide(a, m[4]);
}

struct SysExReader
{
    unsigned char bytes[kMaxSysEx];
    int length;
    int inMessage;
};

static void OnMidiBytes(struct Alert* a, struct SysExReader* r, const unsigned char* b, ssize_t n)
{
    ssize_t i;
    for (i = 0; i < n; ++i)
    {
        if (b[i] == 0xF0)
        {
            r->inMessage = 1;
            r->length = 0;
        }
        if (!r->inMessage)
            continue;
        if (r->length < kMaxSysEx)
            r->bytes[r->length++] = b[i];
        if (b[i] == 0xF7)
        {
            OnSysEx(a, r->bytes, r->length);
            r->inMessage = 0;
        }
    }
}

/* The padded OSC string at `at`, or -1 when it does not end in the packet. */
static int OscString(const unsigned char* p, int size, int at, const char** s)
{
    int end = at;
    while (end < size && p[end] != '\0')
        ++end;
    if (end >= size)
        return -1;
    *s = (const char*)p + at;
    return (end + 4) & ~3;
}

static int32_t OscInt(const unsigned char* p)
{
    return (int32_t)(((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) |
                     (uint32_t)p[3]);
}

static void OnOsc(struct Alert* a, const unsigned char* p, int size)
{
    const char *address, *tags, *colour = "R", *text = "";
    int at = OscString(p, size, 0, &address), identity;
    if (at < 0 || (at = OscString(p, size, at, &tags)) < 0 || tags[0] != ',' || tags[1] != 'i' ||
        at + 4 > size)
        return;
    identity = OscInt(p + at);
    at += 4;
    if (strcmp(address, "/palisar/hide") == 0)
    {
        Hide(a, identity);
        return;
    }
    if (strcmp(address, "/palisar/show") != 0)
        return;
    if (tags[2] == 's' && (at = OscString(p, size, at, &colour)) >= 0 && tags[3] == 's')
        at = OscString(p, size, at, &text);
    if (at < 0)
        return;
    Show(a, identity, colour[0], text, (int)strlen(text));
}

static int OpenUdp(int port)
{
    struct sockaddr_in address;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof address) != 0)
        return -1;
    return fd;
}

int main(int argc, char** argv)
{
    const char* fifoPath = NULL;
    int oscPort = 0, fifo, udp, i, screen;
    long pid;
    struct Alert a;
    struct SysExReader reader;
    XSetWindowAttributes attributes;
    memset(&a, 0, sizeof a);
    memset(&reader, 0, sizeof reader);
    a.width = 600;
    a.height = 300;
    for (i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp(argv[i], "--fifo") == 0)
            fifoPath = argv[i + 1];
        else if (strcmp(argv[i], "--osc-port") == 0)
            oscPort = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--width") == 0)
            a.width = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--height") == 0)
            a.height = atoi(argv[i + 1]);
    }
    if (!fifoPath || oscPort <= 0 || a.width <= 0 || a.height <= 0)
    {
        fprintf(stderr, "usage: %s --fifo PATH --osc-port N [--width W --height H]\n", argv[0]);
        return 2;
    }
    fifo = open(fifoPath, O_RDWR | O_NONBLOCK);
    udp = OpenUdp(oscPort);
    a.display = XOpenDisplay(NULL);
    if (fifo < 0 || udp < 0 || !a.display)
    {
        fprintf(stderr, "%s: cannot open the FIFO, the OSC port or the display\n", argv[0]);
        return 1;
    }

    /* Everything that waits for the server, once. */
    screen = DefaultScreen(a.display);
    a.font = XLoadQueryFont(a.display, "-*-*-bold-r-normal--48-*-*-*-*-*-iso8859-1");
    if (!a.font)
        a.font = XLoadQueryFont(a.display, "fixed");
    if (!a.font)
        return 1;
    Colours('R', &a.fill, &a.ink);
    attributes.override_redirect = True;
    attributes.background_pixel = a.fill;
    attributes.event_mask = ExposureMask;
    a.window = XCreateWindow(a.display, RootWindow(a.display, screen),
                             (DisplayWidth(a.display, screen) - a.width) / 2,
                             (DisplayHeight(a.display, screen) - a.height) / 2, (unsigned)a.width,
                             (unsigned)a.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    /* So that the benchmark tells this window from the others. */
    pid = (long)getpid();
    XChangeProperty(a.display, a.window, XInternAtom(a.display, "_NET_WM_PID", False), XA_CARDINAL,
                    32, PropModeReplace, (unsigned char*)&pid, 1);
    a.gc = XCreateGC(a.display, a.window, 0, NULL);
    XSetFont(a.display, a.gc, a.font->fid);
    XSync(a.display, False);

    for (;;)
    {
        struct pollfd fds[3] = {
            {ConnectionNumber(a.display), POLLIN, 0}, {fifo, POLLIN, 0}, {udp, POLLIN, 0}};
        unsigned char buffer[4096];
        ssize_t n;
        while (XPending(a.display))
        {
            XEvent event;
            XNextEvent(a.display, &event);
            if (event.type == Expose && event.xexpose.count == 0 && a.shown)
                Paint(&a);
        }
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents & (POLLERR | POLLHUP))
            return 0; /* the X server has gone */
        while ((n = read(fifo, buffer, sizeof buffer)) > 0)
            OnMidiBytes(&a, &reader, buffer, n);
        while ((n = recv(udp, buffer, sizeof buffer, 0)) > 0)
            OnOsc(&a, buffer, (int)n);
    }
}
