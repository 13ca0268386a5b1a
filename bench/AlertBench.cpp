// Times the real palisar from outside, as a user sees it. The program runs
// on the PortMidi test double (alert bytes go in through the double's input
// FIFO); an Xlib client of its own watches the root window's substructure:
// MapNotify / UnmapNotify of the alert window, and the tray icon being
// reparented into the tray host and becoming viewable there.
//
//   palisar_alert_bench [--pairs N] [--startups N] [--idle-seconds S]
//                       [--idle-window S] [--bursts N] [--seed N]
//                       [--only latency,startup,idle,burst,osc,idle-osc,port,osc-burst,blink,venue]
//                       [--text-fit 1] [--drawn 1] [--exe PATH]
//                       [--osc-burst-rate N] [--osc-burst-seconds S] [--osc-bursts N]
//                       [--osc-burst-station 1]
//                       [--doorbell 0]
//
// port: the input port made to end and start again through the double's
// control FIFO; from its start to the program listening, and to the first
// alert sent then being on screen.
// osc: the same show/hide latency with the alert sent as an OSC datagram on
// loopback; idle-osc: idle CPU of two programs side by side in the same
// windows, one with OSC on and one without. osc-burst (not in the default
// set): a flood of OSC show/hide pairs, then how late the next alert comes
// and what it did to memory. --exe measures another build of the program.
// blink (not in the default set): show -> first frame drawn with Blink=0
// and with Blink=20, two programs taking turns, and the CPU the program
// uses while an alert blinks against one shown steady.
// venue (not in the default set; root, for network namespaces): three
// stations on a multicast group, how soon a group show is on every screen
// and answered, a click's acknowledgement, and a station's idle cost.
//
// With --text-fit 1 the program runs with TextFit=1 and the latency alerts
// carry a 492-byte text, which the alert window wraps and shrinks. With
// --drawn 1 the latency also waits, after each map, for the text to be on
// screen (polled).
//
// With --doorbell 0 the double's sequencer refuses the port watcher's
// subscription to the input port, so the program runs without its doorbell
// and polls every 20 ms (as a build from before the doorbell does, which
// --exe can name). The rows then carry "(20 ms poll)" instead of
// "(doorbell)".
//
// Needs DISPLAY with a tray host: run it under scripts/with-x.sh. Prints
// table rows (BenchStats.h); with PALISAR_BENCH_OUT set, also writes the
// raw samples there as one file per measure.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <X11/extensions/XTest.h>

#include "BenchStats.h"
#include "Netns.h"
#include "osc/OscServer.h"
#include "osc/VenueMessages.h"

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The alert window's size, from the settings the benchmark writes; it tells
// the alert window from any other top-level window of the program.
constexpr int kAlertWidth = 600;
constexpr int kAlertHeight = 300;
constexpr unsigned char kAlertId = 7;
constexpr auto kEventTimeout = std::chrono::seconds(5);

// The program measured: the one built with the benchmark, or --exe.
std::string g_exe = PALISAR_BENCH_EXE;
// Whether the program may have its doorbell (--doorbell).
bool g_doorbell = true;

// The row names' mark of the way input wakes the program.
std::string Mode()
{
    if (!g_doorbell)
        return " (20 ms poll)";
    // The program's test knob for its fallback poll, when the run sets it.
    const char* fallback = std::getenv("PALISAR_TEST_DOORBELL_FALLBACK_MS");
    return fallback && *fallback ? std::string(" (doorbell, ") + fallback + " ms fallback)"
                                 : std::string(" (doorbell)");
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Options
{
    int pairs = 300;
    int startups = 20;
    int idleSeconds = 60;
    int idleWindow = 5;
    int bursts = 20;
    unsigned seed = 20240;
    std::set<std::string> only = {"latency", "startup", "idle", "burst", "osc", "idle-osc", "port"};
    bool textFit = false;
    bool drawn = false;
    int oscBurstRate = 10000;  // show/hide pairs a second
    int oscBurstSeconds = 5;
    int oscBursts = 3;
    // The burst's program as a station of a venue, answering every message.
    bool oscBurstStation = false;
};

// The longest text an alert holds, in words that wrap.
std::string LongestText()
{
    std::string text;
    while (text.size() < 492)
        text += "Standby for Act 2, Scene 3: lights, sound and fly cues, places please. ";
    return text.substr(0, 492);
}

std::vector<unsigned char> Alert(char command, const std::string& text = "Bench")
{
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() + 8);
    for (unsigned char b : {0xF0, 0x7D, 0x50, 0x4C, int(kAlertId), int(command), int('R')})
        bytes.push_back(b);
    for (char c : text)
        bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(0xF7);
    return bytes;
}

void Save(const std::string& name, const std::vector<double>& samples)
{
    const char* dir = std::getenv("PALISAR_BENCH_OUT");
    if (!dir || !*dir)
        return;
    std::ofstream out(std::string(dir) + "/" + name + ".txt");
    for (double s : samples)
        out << s << "\n";
}

// ---------------------------------------------------------------------------

class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/palisar-bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        for (const char* name : {"palisar.ini", "midi-in", "midi-control", "palisar.log"})
            unlink(file(name).c_str());
        rmdir(m_path.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// What a program is started with beyond the usual: more settings lines,
// the network namespace it runs in (a station of the simulated venue) and
// its alert window's size, which tells its window from the others'.
struct ProgramExtras
{
    ProgramExtras() = default;
    // Settings lines alone.
    ProgramExtras(const char* lines) : settings(lines) {}

    std::string settings;
    std::string netns;
    int width = kAlertWidth;
    int height = kAlertHeight;
};

// The real program on the double, with its own settings and input FIFO.
class Program
{
public:
    // With `debugLog` the program writes its trace lines to LogPath(); with
    // an `oscPort` it listens for OSC on that port on loopback.
    explicit Program(bool debugLog = false, int oscPort = 0, bool textFit = false,
                     ProgramExtras extras = ProgramExtras())
        : m_debugLog(debugLog), m_extras(std::move(extras))
    {
        {
            std::ofstream ini(m_dir.file("palisar.ini"));
            if (oscPort)
                ini << "OscPort=" << oscPort << "\n";
            ini << m_extras.settings;
            ini << "MidiInPort=Palisar Bench In\n"
                << "WindowWidth=" << m_extras.width << "\n"
                << "WindowHeight=" << m_extras.height << "\n"
                << "TextSize=48\n"
                << "SplashDuration=5\n";
            if (textFit)
                ini << "TextFit=1\n";
        }
        const std::string fifo = m_dir.file("midi-in");
        if (mkfifo(fifo.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // Held open read-write: no side ever blocks or sees end of file.
        m_fifo = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (m_fifo < 0)
            throw std::runtime_error("cannot open the input FIFO");
        const std::string control = m_dir.file("midi-control");
        if (mkfifo(control.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        m_control = open(control.c_str(), O_RDWR | O_NONBLOCK);
        if (m_control < 0)
            throw std::runtime_error("cannot open the control FIFO");

        m_started = Clock::now();
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0)
            Exec();
    }

    ~Program()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            if (!Reap(milliseconds(3000)))
            {
                kill(m_pid, SIGKILL);
                Reap(milliseconds(3000));
            }
        }
        if (m_fifo >= 0)
            close(m_fifo);
        if (m_control >= 0)
            close(m_control);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }
    int width() const { return m_extras.width; }
    int height() const { return m_extras.height; }
    Clock::time_point started() const { return m_started; }
    std::string LogPath() const { return m_dir.file("palisar.log"); }

    // Writes the bytes in one go; returns when the last one is in the FIFO.
    Clock::time_point Send(const std::vector<unsigned char>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = write(m_fifo, bytes.data() + done, bytes.size() - done);
            if (n < 0)
                throw std::runtime_error("write to the input FIFO failed");
            done += size_t(n);
        }
        return Clock::now();
    }

    // A line for the double's control FIFO ("plug in:NAME", "unplug NAME");
    // returns when it is written.
    Clock::time_point Control(const std::string& line)
    {
        const std::string text = line + "\n";
        if (write(m_control, text.data(), text.size()) != ssize_t(text.size()))
            throw std::runtime_error("write to the control FIFO failed");
        return Clock::now();
    }

    bool Running()
    {
        int status = 0;
        return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
    }

    // Sends SIGTERM; how long the program took to end, or nothing if it had
    // not within `timeout`.
    std::optional<double> TerminateMs(milliseconds timeout)
    {
        const Clock::time_point sent = Clock::now();
        kill(m_pid, SIGTERM);
        if (!Reap(timeout))
            return std::nullopt;
        return Ms(Clock::now() - sent);
    }

private:
    [[noreturn]] void Exec()
    {
        // The benchmark's X connection and FIFO are not the program's.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        if (chdir(m_dir.path().c_str()) != 0)
            _exit(126);
        if (!m_extras.netns.empty())
        {
            const std::string path = "/var/run/netns/" + m_extras.netns;
            const int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
                _exit(125);
            close(ns);
        }
        const int log = open(m_dir.file("palisar.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0)
        {
            dup2(log, 2);
            close(log);
        }
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0)
        {
            dup2(null, 0);
            dup2(null, 1);
            close(null);
        }
        setenv("LD_LIBRARY_PATH", PALISAR_BENCH_FAKE_DIR, 1);
        setenv("PALISAR_FAKE_MIDI_DEVICES", "in:Palisar Bench In", 1);
        setenv("PALISAR_FAKE_MIDI_INPUT", m_dir.file("midi-in").c_str(), 1);
        setenv("PALISAR_FAKE_MIDI_CONTROL", m_dir.file("midi-control").c_str(), 1);
        if (g_doorbell)
            unsetenv("PALISAR_FAKE_MIDI_NO_SUBSCRIBE");
        else
            setenv("PALISAR_FAKE_MIDI_NO_SUBSCRIBE", "1", 1);
        if (m_debugLog)
            setenv("PALISAR_LOG", "debug", 1);
        else
            unsetenv("PALISAR_LOG");
        const std::string ini = m_dir.file("palisar.ini");
        execl(g_exe.c_str(), g_exe.c_str(), ini.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    bool Reap(milliseconds timeout)
    {
        const Clock::time_point end = Clock::now() + timeout;
        while (Clock::now() < end)
        {
            int status = 0;
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid || r < 0)
            {
                m_pid = -1;
                return true;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
        return false;
    }

    TempDir m_dir;
    bool m_debugLog = false;
    ProgramExtras m_extras;
    int m_fifo = -1;
    int m_control = -1;
    pid_t m_pid = -1;
    Clock::time_point m_started;
};

// ---------------------------------------------------------------------------

// An Xlib client that sees the root window's substructure events, each with
// the moment it was taken off the connection.
class XWatch
{
public:
    XWatch()
    {
        // A window can be gone by the time it is looked at (a popup of the
        // program's, one of the tray host's): the call then fails and says
        // so in its result, instead of Xlib ending the benchmark.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            throw std::runtime_error("cannot open DISPLAY; run under scripts/with-x.sh");
        m_root = DefaultRootWindow(m_display);
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~XWatch() { XCloseDisplay(m_display); }
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    Display* display() const { return m_display; }
    Window root() const { return m_root; }

    long PidOf(Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(m_display, w, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            pid = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        return pid;
    }

    bool SizeIs(Window w, int width, int height)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(m_display, w, &a) && a.width == width && a.height == height;
    }

    bool Viewable(Window w)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable && a.width > 1 &&
               a.height > 1;
    }

    // The next event, or nothing once `deadline` has passed.
    std::optional<Clock::time_point> Next(XEvent& ev, Clock::time_point deadline)
    {
        for (;;)
        {
            if (XPending(m_display))
            {
                XNextEvent(m_display, &ev);
                return Clock::now();
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return std::nullopt;
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
            pollfd p = {ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, int(left.count()));
        }
    }

    // Drops every event the server has sent so far.
    void Drain()
    {
        XSync(m_display, False);
        XEvent ev;
        while (XPending(m_display))
            XNextEvent(m_display, &ev);
    }

    // When the first event that `match` accepts arrives; nothing on timeout.
    std::optional<Clock::time_point> WaitFor(const std::function<bool(const XEvent&)>& match,
                                             Clock::duration timeout = kEventTimeout)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        XEvent ev;
        while (auto at = Next(ev, deadline))
        {
            if (match(ev))
                return at;
        }
        return std::nullopt;
    }

private:
    Display* m_display = nullptr;
    Window m_root = 0;
    Atom m_pidAtom = None;
};

// What the watcher has seen of one program since it started.
struct StartSeen
{
    std::optional<Clock::time_point> trayIcon;
    std::optional<Clock::time_point> alertShown;
    Window alertWindow = 0;
};

// Whether `ev` maps a top-level window of `pid` of the alert's size.
bool MapsAlertOf(XWatch& x, const XEvent& ev, const Program& program)
{
    return ev.type == MapNotify && ev.xmap.event == x.root() && !ev.xmap.override_redirect &&
           x.PidOf(ev.xmap.window) == program.pid() &&
           x.SizeIs(ev.xmap.window, program.width(), program.height());
}

// Watches a program start: the tray icon is a window of its process
// reparented away from the root and viewable there. With `sendUntilShown`,
// an S alert is written every 2 ms from the start until the alert window is
// mapped: the program drops input that comes before its port is open, so
// this finds the first moment it can show an alert. Returns once the icon
// (and the alert, if asked for) has been seen.
StartSeen WatchStart(XWatch& x, Program& program, bool sendUntilShown)
{
    StartSeen seen;
    std::set<Window> embedded;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
    Clock::time_point nextSend = Clock::now();
    const std::vector<unsigned char> show = Alert('S');
    XEvent ev;
    while (!seen.trayIcon || (sendUntilShown && !seen.alertShown))
    {
        if (sendUntilShown && !seen.alertShown && Clock::now() >= nextSend)
        {
            program.Send(show);
            nextSend = Clock::now() + milliseconds(2);
        }
        Clock::time_point next = deadline;
        if (sendUntilShown && !seen.alertShown)
            next = std::min(next, nextSend);
        // Viewability also depends on the tray host mapping its socket, which
        // sends no event here: look again every millisecond meanwhile.
        if (!embedded.empty() && !seen.trayIcon)
            next = std::min(next, Clock::now() + milliseconds(1));
        std::optional<Clock::time_point> at = x.Next(ev, next);
        if (!at)
        {
            if (Clock::now() >= deadline)
                throw std::runtime_error(std::string("within 15 s palisar showed ") +
                                         (seen.trayIcon ? "its tray icon" : "no tray icon") +
                                         " and " + (seen.alertShown ? "its alert" : "no alert") +
                                         " (" + std::to_string(embedded.size()) +
                                         " window(s) embedded)");
            at = Clock::now();
        }
        else if (ev.type == ReparentNotify && ev.xreparent.parent != x.root() &&
                 x.PidOf(ev.xreparent.window) == program.pid())
        {
            embedded.insert(ev.xreparent.window);
            XSelectInput(x.display(), ev.xreparent.window, StructureNotifyMask);
        }
        else if (sendUntilShown && !seen.alertShown && MapsAlertOf(x, ev, program))
        {
            seen.alertShown = at;
            seen.alertWindow = ev.xmap.window;
        }
        if (!seen.trayIcon)
        {
            for (Window w : embedded)
                if (x.Viewable(w))
                {
                    seen.trayIcon = at;
                    break;
                }
        }
        if (!program.Running())
            throw std::runtime_error("palisar exited during start-up");
    }
    return seen;
}

auto MapOf(Window w)
{
    return [w](const XEvent& ev) { return ev.type == MapNotify && ev.xmap.window == w; };
}
auto UnmapOf(Window w)
{
    return [w](const XEvent& ev) { return ev.type == UnmapNotify && ev.xunmap.window == w; };
}

// A started program with its tray icon in place and the alert window known:
// shown once (S written until it shows) and hidden again. The hide is
// queued behind every S written meanwhile, which are no-ops while the alert
// is shown, so once it takes effect nothing is left in the queue.
struct Ready
{
    Program program;
    Window alertWindow = 0;
    double msToTrayIcon = 0;

    explicit Ready(XWatch& x, bool debugLog = false, int oscPort = 0, bool textFit = false,
                   ProgramExtras extras = ProgramExtras())
        : program(debugLog, oscPort, textFit, std::move(extras))
    {
        const StartSeen seen = WatchStart(x, program, true);
        alertWindow = seen.alertWindow;
        msToTrayIcon = Ms(*seen.trayIcon - program.started());
        x.Drain();
        program.Send(Alert('H'));
        if (!x.WaitFor(UnmapOf(alertWindow), std::chrono::seconds(15)))
            throw std::runtime_error("the first alert was not hidden");
    }
};

std::string Met(bool ok)
{
    return ok ? "yes" : "no";
}

// Whether the alert window shows a whole paint: `fill` in its corner and
// at least one pixel of `ink`, the text (one paint draws both at once). A
// fill alone could be the X server clearing the window as it maps it.
bool FaceDrawn(Display* display, Window w, unsigned long fill, unsigned long ink)
{
    XImage* image = XGetImage(display, w, 0, 0, kAlertWidth, kAlertHeight, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool drawn = false;
    if ((XGetPixel(image, 0, 0) & 0xFFFFFF) == fill)
        for (int y = 0; y < kAlertHeight && !drawn; ++y)
            for (int x = 0; x < kAlertWidth && !drawn; ++x)
                drawn = (XGetPixel(image, x, y) & 0xFFFFFF) == ink;
    XDestroyImage(image);
    return drawn;
}

// Whether the red alert window shows its white text. With TextFit=1 the
// text is laid out in the first paint, so this is when the alert can be
// read.
bool TextDrawn(Display* display, Window w)
{
    return FaceDrawn(display, w, 0xFF0000, 0xFFFFFF);
}

// ---------------------------------------------------------------------------

void Latency(XWatch& x, const Options& o, std::mt19937& random)
{
    Ready ready(x, false, 0, o.textFit);
    const std::string text = o.textFit ? LongestText() : std::string("Bench");
    // Uniform offsets over more than one poll interval: the send falls at
    // every phase of the listening thread's 20 ms cycle alike.
    std::uniform_int_distribution<int> gapUs(10000, 35000);
    const Window w = ready.alertWindow;
    std::vector<double> shown;
    std::vector<double> drawn;
    std::vector<double> hidden;
    const int warmUp = 5;
    for (int i = 0; i < warmUp + o.pairs; ++i)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        x.Drain();
        Clock::time_point sent = ready.program.Send(Alert('S', text));
        std::optional<Clock::time_point> at = x.WaitFor(MapOf(w));
        if (!at)
            throw std::runtime_error("an S alert was not shown within 5 s");
        if (i >= warmUp)
            shown.push_back(Ms(*at - sent));
        if (o.drawn)
        {
            // Polled: the X server reports no paint to another client.
            while (!TextDrawn(x.display(), w))
                if (Clock::now() - sent > kEventTimeout)
                    throw std::runtime_error("the alert's text was not drawn within 5 s");
            if (i >= warmUp)
                drawn.push_back(Ms(Clock::now() - sent));
        }

        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        x.Drain();
        sent = ready.program.Send(Alert('H'));
        at = x.WaitFor(UnmapOf(w));
        if (!at)
            throw std::runtime_error("an H alert was not hidden within 5 s");
        if (i >= warmUp)
            hidden.push_back(Ms(*at - sent));
    }
    const std::string file = o.textFit ? "latency-textfit-"
                             : o.drawn ? "latency-plain-drawn-"
                                       : "latency-";
    Save(file + "show-ms", shown);
    Save(file + "hide-ms", hidden);
    const bench::Summary s = bench::Summarize(shown);
    const bench::Summary h = bench::Summarize(hidden);
    // Woken by the doorbell, what is left is the cross to the GUI thread
    // and the toolkit's show; polled, half a poll on average.
    const double p50 = g_doorbell ? 2 : 12;
    const double p99 = g_doorbell ? 5 : 25;
    const std::string target =
        "p50 <= " + bench::Fixed(p50, 0) + ", p99 <= " + bench::Fixed(p99, 0);
    const std::string name =
        (o.textFit ? "Alert latency, TextFit=1 and 492 B text" : "Alert latency") + Mode() + ": ";
    bench::PrintRow(bench::MakeRow(name + "S written -> alert mapped", "ms", s, 1, target,
                                   Met(s.median <= p50 && s.p99 <= p99)));
    bench::PrintRow(bench::MakeRow(name + "H written -> alert unmapped", "ms", h, 1, target,
                                   Met(h.median <= p50 && h.p99 <= p99)));
    if (o.drawn)
    {
        Save(file + "drawn-ms", drawn);
        bench::PrintRow(bench::MakeRow(name + "S written -> text drawn (polled)", "ms",
                                       bench::Summarize(drawn), 1));
    }
}

// Counts a text in a growing log file, reading only what was added.
class LogCounter
{
public:
    LogCounter(const std::string& path, const std::string& text) : m_path(path), m_text(text) {}

    size_t Count()
    {
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(std::streamoff(m_offset));
        std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keep an unfinished line for the next look.
        const size_t end = added.rfind('\n');
        if (end == std::string::npos)
            return m_count;
        m_offset += end + 1;
        for (size_t at = added.find(m_text); at != std::string::npos && at < end;
             at = added.find(m_text, at + 1))
            ++m_count;
        return m_count;
    }

private:
    std::string m_path;
    std::string m_text;
    size_t m_offset = 0;
    size_t m_count = 0;
};

void Burst(XWatch& x, const Options& o, std::mt19937& random)
{
    // The end of a burst is told by the program's own trace line for the
    // 50th message, then the alert being on screen. Counting X events cannot
    // tell it: now and then, under load, a hide and the show right after it
    // leave no unmap/map pair on the X server, though the end state is right.
    Ready ready(x, true);
    LogCounter recognized(ready.program.LogPath(), "Signature recognized");

    // With the alert shown, 25 hide/show pairs: 50 messages that each change
    // what is on screen, ending with the alert shown again.
    constexpr size_t kMessages = 50;
    std::vector<unsigned char> burst;
    for (size_t i = 0; i < kMessages / 2; ++i)
        for (char command : {'H', 'S'})
        {
            const std::vector<unsigned char> one = Alert(command);
            burst.insert(burst.end(), one.begin(), one.end());
        }

    const Window w = ready.alertWindow;
    // Waits until `count` messages have been handled in all and the alert
    // is shown; false after `deadline`.
    auto workedOff = [&](size_t count, Clock::time_point deadline) {
        while (recognized.Count() < count || !x.Viewable(w))
        {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    };
    ready.program.Send(Alert('S'));
    if (!workedOff(recognized.Count() + 1, Clock::now() + kEventTimeout))
        throw std::runtime_error("the alert before the bursts was not shown");

    std::uniform_int_distribution<int> gapUs(10000, 35000);
    std::vector<double> times;
    for (int i = 0; i < o.bursts; ++i)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        const size_t before = recognized.Count();
        const Clock::time_point sent = ready.program.Send(burst);
        if (!workedOff(before + kMessages, sent + std::chrono::seconds(10)))
            throw std::runtime_error("a burst of 50 was not worked off within 10 s (" +
                                     std::to_string(recognized.Count() - before) +
                                     " messages handled, alert " +
                                     (x.Viewable(w) ? "shown" : "hidden") + ")");
        times.push_back(Ms(Clock::now() - sent));
    }
    Save("burst-ms", times);
    bench::PrintRow(bench::MakeRow("Burst: 50 alerts written at once -> 50th handled, last shown",
                                   "ms", bench::Summarize(times), 0));
}

// The port ends and starts again; the time from its start to the program
// listening on it (its own status line), and to an alert sent at that
// moment being mapped.
void PortAppears(XWatch& x, const Options& o)
{
    Ready ready(x);
    LogCounter gone(ready.program.LogPath(), "is gone; waiting for it");
    LogCounter listening(ready.program.LogPath(), "Palisar: listening on");
    const size_t listeningAtStart = listening.Count();
    auto waitFor = [](LogCounter& counter, size_t count) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (counter.Count() < count)
        {
            if (Clock::now() > deadline)
                throw std::runtime_error("the program did not follow its port within 10 s");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return Clock::now();
    };
    const Window w = ready.alertWindow;
    std::vector<double> toListening;
    std::vector<double> toShown;
    const int cycles = std::max(10, o.pairs / 5);
    for (int i = 1; i <= cycles; ++i)
    {
        ready.program.Control("unplug Palisar Bench In");
        waitFor(gone, size_t(i));
        x.Drain();
        const Clock::time_point plugged = ready.program.Control("plug in:Palisar Bench In");
        const Clock::time_point heard = waitFor(listening, listeningAtStart + size_t(i));
        ready.program.Send(Alert('S'));
        const std::optional<Clock::time_point> at = x.WaitFor(MapOf(w));
        if (!at)
            throw std::runtime_error("the alert after the port came back was not shown");
        toListening.push_back(Ms(heard - plugged));
        toShown.push_back(Ms(*at - plugged));
        ready.program.Send(Alert('H'));
        if (!x.WaitFor(UnmapOf(w)))
            throw std::runtime_error("the alert was not hidden");
    }
    Save("port-listening-ms", toListening);
    Save("port-shown-ms", toShown);
    const bench::Summary l = bench::Summarize(toListening);
    const bench::Summary s = bench::Summarize(toShown);
    bench::PrintRow(bench::MakeRow("Port back: started -> listening (status line)", "ms", l, 1,
                                   "p95 < 1000", Met(l.p95 < 1000)));
    bench::PrintRow(bench::MakeRow("Port back: started -> first alert mapped", "ms", s, 1,
                                   "p95 < 1000", Met(s.p95 < 1000)));
}

void StartUp(XWatch& x, const Options& o)
{
    std::vector<double> tray;
    std::vector<double> alert;
    // The first launch fills the page cache and the toolkit's caches; it is
    // not counted.
    for (int i = 0; i < o.startups + 1; ++i)
    {
        x.Drain();
        Program program;
        const StartSeen seen = WatchStart(x, program, true);
        if (i > 0)
        {
            tray.push_back(Ms(*seen.trayIcon - program.started()));
            alert.push_back(Ms(*seen.alertShown - program.started()));
        }
    }
    Save("startup-tray-ms", tray);
    Save("startup-alert-ms", alert);
    const bench::Summary t = bench::Summarize(tray);
    bench::PrintRow(bench::MakeRow("Start-up: process start -> tray icon embedded", "ms", t, 0,
                                   "<= 250", Met(t.median <= 250)));
    bench::PrintRow(bench::MakeRow("Start-up: process start -> first alert shown", "ms",
                                   bench::Summarize(alert), 0));
}

// CPU time of every thread still alive, in nanoseconds.
double ThreadsCpuNs(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
        {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            double ns = 0;
            if (in >> ns)
                total += ns;
        }
        closedir(d);
    }
    return total;
}

// Voluntary context switches of every thread still alive, by thread name
// (threads of one name added up): each is a time the thread slept and was
// woken again.
std::map<std::string, double> WakeUps(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::map<std::string, double> byName;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
        {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(dir + "/" + e->d_name + "/status");
            std::string line;
            std::string name;
            while (std::getline(in, line))
            {
                if (line.rfind("Name:", 0) == 0)
                    name = line.substr(line.find_first_not_of(" \t", 5));
                else if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    byName[name] += std::stod(line.substr(24));
            }
        }
        closedir(d);
    }
    return byName;
}

double Total(const std::map<std::string, double>& byName)
{
    double total = 0;
    for (const auto& [name, count] : byName)
        total += count;
    return total;
}

// utime + stime of the whole process (dead threads included), in seconds.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold blanks, start after ")".
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::vector<std::string> fields;
    std::string f;
    while (rest >> f)
        fields.push_back(f);
    // state is field 3; utime and stime are fields 14 and 15.
    const double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Rss and Pss of the process, in kB.
std::pair<double, double> Memory(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double value = 0;
    double rss = 0;
    double pss = 0;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream l(line);
        if (!(l >> key >> value))
            continue;
        if (key == "Rss:")
            rss = value;
        else if (key == "Pss:")
            pss = value;
    }
    return {rss, pss};
}

// A small process that does only what the listening thread does outside
// the MIDI layer: sleep 20 ms, and with `fifo` also one read of an empty
// non-blocking FIFO, which is what the double's poll costs. Measured in the
// same windows as the program, so that both see the same machine; the
// difference is what the MIDI layer, the toolkit and a larger process add.
class FloorProcess
{
public:
    explicit FloorProcess(const std::string& fifo)
    {
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0)
        {
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            const int in = fifo.empty() ? -1 : open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            const timespec interval = {0, 20 * 1000 * 1000};
            for (;;)
            {
                if (in >= 0)
                {
                    char bytes[4096];
                    if (read(in, bytes, sizeof bytes) > 0)
                        _exit(1);  // not empty after all: the figure would mean nothing
                }
                nanosleep(&interval, nullptr);
            }
        }
    }
    ~FloorProcess()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    FloorProcess(const FloorProcess&) = delete;
    FloorProcess& operator=(const FloorProcess&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

void Idle(XWatch& x, const Options& o)
{
    Ready ready(x);
    const pid_t pid = ready.program.pid();
    // Let start-up work (font and icon caches, the tray's handshake) settle.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    std::vector<double> cpuMsPerMin;
    std::vector<double> rssMb;
    std::vector<double> pssMb;
    const int windows = std::max(1, o.idleSeconds / o.idleWindow);
    const TempDir floorDir;
    const std::string floorFifo = floorDir.file("midi-in");
    if (mkfifo(floorFifo.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    const FloorProcess bareSleep("");
    const FloorProcess sleepAndRead(floorFifo);
    std::vector<double> floorSleep;
    std::vector<double> floorRead;
    const double total0 = ProcessCpuSeconds(pid);
    const std::map<std::string, double> wakeUps0 = WakeUps(pid);
    std::vector<double> wakeUpsPerS;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < windows; ++i)
    {
        const double woken0 = Total(WakeUps(pid));
        const double ns0 = ThreadsCpuNs(pid);
        const double sleep0 = ThreadsCpuNs(bareSleep.pid());
        const double read0 = ThreadsCpuNs(sleepAndRead.pid());
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.idleWindow));
        const double ns1 = ThreadsCpuNs(pid);
        const double sleep1 = ThreadsCpuNs(bareSleep.pid());
        const double read1 = ThreadsCpuNs(sleepAndRead.pid());
        const double woken1 = Total(WakeUps(pid));
        const double minutes = Ms(Clock::now() - t0) / 60000.0;
        wakeUpsPerS.push_back((woken1 - woken0) / (minutes * 60.0));
        cpuMsPerMin.push_back((ns1 - ns0) / 1e6 / minutes);
        floorSleep.push_back((sleep1 - sleep0) / 1e6 / minutes);
        floorRead.push_back((read1 - read0) / 1e6 / minutes);
        const auto [rss, pss] = Memory(pid);
        rssMb.push_back(rss / 1024.0);
        pssMb.push_back(pss / 1024.0);
    }
    const double totalMinutes = Ms(Clock::now() - start) / 60000.0;
    const double totalMsPerMin = (ProcessCpuSeconds(pid) - total0) * 1000.0 / totalMinutes;
    const std::map<std::string, double> wakeUps1 = WakeUps(pid);
    if (!ready.program.Running())
        throw std::runtime_error("palisar exited while idle");

    Save("idle-cpu-ms-per-min", cpuMsPerMin);
    Save("idle-rss-mb", rssMb);
    Save("idle-pss-mb", pssMb);
    // 1 % of one core is 600 ms of CPU time per minute.
    const bench::Summary c = bench::Summarize(cpuMsPerMin);
    const std::string window = std::to_string(o.idleWindow) + " s windows";
    bench::Row cpu =
        bench::MakeRow("Idle CPU" + Mode() + " (schedstat of all threads, " + window + ")",
                       "ms CPU per min", c, 1, "<= 180 (0.3 %)", Met(c.median <= 180));
    bench::PrintRow(cpu);
    bench::PrintRow({"Idle CPU" + Mode() + " (utime+stime over " + std::to_string(o.idleSeconds) +
                         " s, 10 ms ticks)",
                     "ms CPU per min", 1, bench::Fixed(totalMsPerMin, 0), "-", "-",
                     "<= 180 (0.3 %)", Met(totalMsPerMin <= 180)});
    Save("idle-wakeups-per-s", wakeUpsPerS);
    const bench::Summary w = bench::Summarize(wakeUpsPerS);
    bench::PrintRow(bench::MakeRow(
        "Idle wake-ups" + Mode() + ", whole process (voluntary context switches, " + window + ")",
        "per s", w, 2, g_doorbell ? "<= 1" : "", g_doorbell ? Met(w.median <= 1) : ""));
    // Which threads wake, over the whole idle time. A thread that started
    // or ended in between is left out.
    const double seconds = totalMinutes * 60.0;
    for (const auto& [name, count] : wakeUps1)
    {
        const auto before = wakeUps0.find(name);
        if (before == wakeUps0.end())
            continue;
        bench::PrintRow({"Idle wake-ups" + Mode() + ", thread \"" + name + "\" over " +
                             std::to_string(o.idleSeconds) + " s",
                         "per s", 1, bench::Fixed((count - before->second) / seconds, 2), "-", "-",
                         "", ""});
    }
    Save("idle-floor-sleep-ms-per-min", floorSleep);
    Save("idle-floor-sleep-read-ms-per-min", floorRead);
    bench::PrintRow(bench::MakeRow("Idle floor, same windows: a process sleeping 20 ms at a time",
                                   "ms CPU per min", bench::Summarize(floorSleep), 1));
    bench::PrintRow(
        bench::MakeRow("Idle floor, same windows: a process doing 20 ms sleep + empty FIFO read",
                       "ms CPU per min", bench::Summarize(floorRead), 1));
    const bench::Summary r = bench::Summarize(rssMb);
    bench::PrintRow(bench::MakeRow("Idle memory: RSS", "MB", r, 1, "<= 90", Met(r.p99 <= 90)));
    bench::PrintRow(bench::MakeRow("Idle memory: PSS", "MB", bench::Summarize(pssMb), 1));
}

// ---------------------------------------------------------------------------
// OSC

// A UDP socket on loopback: bound to a free port it names one for the
// program; it also sends the datagrams.
class UdpSender
{
public:
    UdpSender() : m_fd(socket(AF_INET, SOCK_DGRAM, 0))
    {
        if (m_fd < 0)
            throw std::runtime_error("cannot make a UDP socket");
    }
    ~UdpSender() { close(m_fd); }
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    static int FreePort()
    {
        UdpSender probe;
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (bind(probe.m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(probe.m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no free UDP port on loopback");
        return ntohs(a.sin_port);
    }

    // Returns when the datagram has been handed to the kernel.
    Clock::time_point Send(int port, const std::string& bytes)
    {
        const sockaddr_in a = Loopback(port);
        if (sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                   sizeof a) != ssize_t(bytes.size()))
            throw std::runtime_error("sendto failed");
        return Clock::now();
    }

private:
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return a;
    }

    int m_fd;
};

void OscPad(std::string& out)
{
    do
        out += '\0';
    while (out.size() % 4 != 0);
}

// /palisar/show ,iss 7 "R" "Bench", or /palisar/hide ,i 7.
std::string OscAlert(bool show)
{
    std::string m = show ? "/palisar/show" : "/palisar/hide";
    OscPad(m);
    m += show ? ",iss" : ",i";
    OscPad(m);
    m += std::string("\0\0\0", 3) + char(kAlertId);
    if (show)
    {
        m += "R";
        OscPad(m);
        m += "Bench";
        OscPad(m);
    }
    return m;
}

// As Latency, with the alert as an OSC datagram instead of MIDI bytes.
void OscLatency(XWatch& x, const Options& o, std::mt19937& random)
{
    const int port = UdpSender::FreePort();
    Ready ready(x, false, port);
    UdpSender sender;
    const std::string show = OscAlert(true);
    const std::string hide = OscAlert(false);
    std::uniform_int_distribution<int> gapUs(10000, 35000);
    const Window w = ready.alertWindow;
    std::vector<double> shown;
    std::vector<double> hidden;
    const int warmUp = 5;
    for (int i = 0; i < warmUp + o.pairs; ++i)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        x.Drain();
        Clock::time_point sent = sender.Send(port, show);
        std::optional<Clock::time_point> at = x.WaitFor(MapOf(w));
        if (!at)
            throw std::runtime_error("an OSC show was not shown within 5 s");
        if (i >= warmUp)
            shown.push_back(Ms(*at - sent));

        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        x.Drain();
        sent = sender.Send(port, hide);
        at = x.WaitFor(UnmapOf(w));
        if (!at)
            throw std::runtime_error("an OSC hide was not hidden within 5 s");
        if (i >= warmUp)
            hidden.push_back(Ms(*at - sent));
    }
    Save("osc-latency-show-ms", shown);
    Save("osc-latency-hide-ms", hidden);
    const bench::Summary s = bench::Summarize(shown);
    const bench::Summary h = bench::Summarize(hidden);
    bench::PrintRow(bench::MakeRow("OSC latency: /palisar/show sent -> alert mapped", "ms", s, 2,
                                   "p50 <= 3", Met(s.median <= 3)));
    bench::PrintRow(bench::MakeRow("OSC latency: /palisar/hide sent -> alert unmapped", "ms", h, 2,
                                   "p50 <= 3", Met(h.median <= 3)));
}

// Two programs idle side by side, one with OSC on, measured in the same
// windows so that the machine's load swings hit both alike.
void IdleOsc(XWatch& x, const Options& o)
{
    Ready plain(x);
    Ready osc(x, false, UdpSender::FreePort());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> without;
    std::vector<double> with;
    const int windows = std::max(1, o.idleSeconds / o.idleWindow);
    for (int i = 0; i < windows; ++i)
    {
        const double a0 = ThreadsCpuNs(plain.program.pid());
        const double b0 = ThreadsCpuNs(osc.program.pid());
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.idleWindow));
        const double a1 = ThreadsCpuNs(plain.program.pid());
        const double b1 = ThreadsCpuNs(osc.program.pid());
        const double minutes = Ms(Clock::now() - t0) / 60000.0;
        without.push_back((a1 - a0) / 1e6 / minutes);
        with.push_back((b1 - b0) / 1e6 / minutes);
    }
    if (!plain.program.Running() || !osc.program.Running())
        throw std::runtime_error("palisar exited while idle");
    Save("idle-osc-off-ms-per-min", without);
    Save("idle-osc-on-ms-per-min", with);
    const bench::Summary a = bench::Summarize(without);
    const bench::Summary b = bench::Summarize(with);
    const std::string window = std::to_string(o.idleWindow) + " s windows";
    bench::PrintRow(
        bench::MakeRow("Idle CPU side by side, OSC off (" + window + ")", "ms CPU per min", a, 1));
    // The OSC thread sleeps in the kernel until a datagram comes: it should
    // add nothing. 10 % of slack for the noise between two processes.
    bench::PrintRow(bench::MakeRow("Idle CPU side by side, OSC on (" + window + ")",
                                   "ms CPU per min", b, 1, "<= OSC off",
                                   Met(b.median <= a.median * 1.1)));
}

// Whether the alert window shows `rgb` just inside its top-left corner.
bool WindowColour(Display* display, Window w, unsigned long rgb)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, w, 6, 6, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const bool same = (XGetPixel(image, 0, 0) & 0xFFFFFF) == rgb;
    XDestroyImage(image);
    return same;
}

// Datagrams the kernel dropped for a full receive buffer on the UDP socket
// bound to 127.0.0.1:port (the last column of /proc/net/udp).
long KernelDrops(int port)
{
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream udp("/proc/net/udp");
    for (std::string line; std::getline(udp, line);)
    {
        std::istringstream fields(line);
        std::string slot, address, field;
        fields >> slot >> address;
        if (address != local)
            continue;
        while (fields >> field)
            ;
        return std::stol(field);
    }
    return -1;
}

// A sender that shows and hides one alert --osc-burst-rate times a second
// for --osc-burst-seconds over loopback, then hides it and shows another
// alert (blue):
// how late that one comes, the program's resident memory before, right
// after and 10 s after, its CPU time, and how long SIGTERM then takes.
void OscBurst(XWatch& x, const Options& o)
{
    std::vector<double> lateMs, rssBefore, rssAfter, rssLater, cpuS, termMs, kernelDrops;
    size_t dropLines = 0;
    const int slicesPerSecond = 100;
    const int pairsPerSlice = std::max(1, o.oscBurstRate / slicesPerSecond);
    for (int run = 0; run < o.oscBursts; ++run)
    {
        const int port = UdpSender::FreePort();
        Ready ready(x, false, port, false,
                    o.oscBurstStation ? ProgramExtras("Station=FOH\n") : ProgramExtras());
        const pid_t pid = ready.program.pid();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        rssBefore.push_back(Memory(pid).first / 1024.0);
        const double cpu0 = ProcessCpuSeconds(pid);
        UdpSender sender;
        const std::string show = OscAlert(true);
        const std::string hide = OscAlert(false);
        const Clock::time_point start = Clock::now();
        const int slices = o.oscBurstSeconds * slicesPerSecond;
        for (int slice = 0; slice < slices; ++slice)
        {
            for (int i = 0; i < pairsPerSlice; ++i)
            {
                sender.Send(port, show);
                sender.Send(port, hide);
            }
            std::this_thread::sleep_until(start +
                                          milliseconds(1000 / slicesPerSecond) * (slice + 1));
        }
        // Sent again every 500 ms, each time after a hide of the burst's
        // alert: the last hide, or the next alert, may have met a full
        // socket buffer. Once it shows, the state table makes the repeats
        // no-ops.
        std::string next = "/palisar/show";
        OscPad(next);
        next += ",iss";
        OscPad(next);
        next += std::string("\0\0\0", 3) + char(kAlertId + 1) + "B";
        OscPad(next);
        next += "Next";
        OscPad(next);
        sender.Send(port, hide);
        const Clock::time_point sent = sender.Send(port, next);
        Clock::time_point lastSent = sent;
        std::optional<double> late;
        while (!late)
        {
            if (WindowColour(x.display(), ready.alertWindow, 0x0000FF))
                late = Ms(Clock::now() - sent);
            else if (Clock::now() - sent > std::chrono::minutes(30))
                throw std::runtime_error("the alert after the burst did not come within 30 min");
            else if (Clock::now() - lastSent > milliseconds(500))
            {
                sender.Send(port, hide);
                lastSent = sender.Send(port, next);
            }
            else
                std::this_thread::sleep_for(milliseconds(1));
        }
        lateMs.push_back(*late);
        kernelDrops.push_back(double(KernelDrops(port)));
        cpuS.push_back(ProcessCpuSeconds(pid) - cpu0);
        rssAfter.push_back(Memory(pid).first / 1024.0);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        rssLater.push_back(Memory(pid).first / 1024.0);
        const auto term = ready.program.TerminateMs(milliseconds(600000));
        termMs.push_back(term ? *term : -1);
        // Per run as it ends: a slow program makes the whole take long.
        std::fprintf(stderr,
                     "osc-burst run %d: next alert %.0f ms, RSS %.1f -> %.1f -> %.1f MB, "
                     "CPU %.1f s, SIGTERM %.0f ms, kernel drops %.0f\n",
                     run + 1, lateMs.back(), rssBefore.back(), rssAfter.back(), rssLater.back(),
                     cpuS.back(), termMs.back(), kernelDrops.back());
        std::ifstream log(ready.program.LogPath());
        for (std::string line; std::getline(log, line);)
            if (line.find("OSC alerts dropped") != std::string::npos ||
                line.find("OSC alert dropped") != std::string::npos)
                ++dropLines;
    }
    Save("osc-burst-next-alert-ms", lateMs);
    Save("osc-burst-rss-before-mb", rssBefore);
    Save("osc-burst-rss-after-mb", rssAfter);
    Save("osc-burst-rss-10s-later-mb", rssLater);
    Save("osc-burst-cpu-s", cpuS);
    Save("osc-burst-sigterm-ms", termMs);
    const std::string what = "OSC burst (" + std::to_string(pairsPerSlice * slicesPerSecond) +
                             " show/hide pairs/s for " + std::to_string(o.oscBurstSeconds) +
                             " s): ";
    bench::PrintRow(
        bench::MakeRow(what + "next alert sent -> shown", "ms", bench::Summarize(lateMs), 0));
    bench::PrintRow(bench::MakeRow(what + "RSS before", "MB", bench::Summarize(rssBefore), 1));
    bench::PrintRow(bench::MakeRow(what + "RSS when the next alert shows", "MB",
                                   bench::Summarize(rssAfter), 1));
    bench::PrintRow(bench::MakeRow(what + "RSS 10 s later", "MB", bench::Summarize(rssLater), 1));
    bench::PrintRow(
        bench::MakeRow(what + "CPU until the next alert shows", "s", bench::Summarize(cpuS), 1));
    bench::PrintRow(bench::MakeRow(what + "SIGTERM -> exit", "ms", bench::Summarize(termMs), 0));
    Save("osc-burst-kernel-drops", kernelDrops);
    bench::PrintRow(bench::MakeRow(what + "datagrams the kernel dropped (full socket buffer)",
                                   "datagrams", bench::Summarize(kernelDrops), 0));
    bench::PrintRow({what + "'dropped' lines on stderr", "lines", 1, std::to_string(dropLines), "-",
                     "-", "", ""});
}

// Blinking must not hold up the first frame: its first frame is already
// the first blink (white with red text where the alert is red with white
// text), drawn by the same paint. Two programs, one with Blink=0 and one
// with Blink=20, take turns so that both see the same machine; each show
// is timed from the S written to the mapped window showing its first
// colours, fill and text (polled: the X server reports no paint to another
// client). Then the CPU the program uses over most of a 10 s blink (20
// blinks), against the same program's alert shown steady.
void Blink(XWatch& x, const Options& o, std::mt19937& random)
{
    Ready steady(x, false, 0, false, "Blink=0\n");
    Ready blinking(x, false, 0, false, "Blink=20\n");
    std::uniform_int_distribution<int> gapUs(10000, 35000);
    constexpr unsigned long kRed = 0xFF0000, kWhite = 0xFFFFFF;
    std::vector<double> firstOff, firstOn;
    const auto firstFrame = [&](Ready& ready, unsigned long fill, unsigned long ink) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        x.Drain();
        const Window w = ready.alertWindow;
        const Clock::time_point sent = ready.program.Send(Alert('S'));
        if (!x.WaitFor(MapOf(w)))
            throw std::runtime_error("an S alert was not shown within 5 s");
        while (!FaceDrawn(x.display(), w, fill, ink))
            if (Clock::now() - sent > kEventTimeout)
                throw std::runtime_error("the alert's first frame was not drawn within 5 s");
        const double ms = Ms(Clock::now() - sent);
        x.Drain();
        ready.program.Send(Alert('H'));
        if (!x.WaitFor(UnmapOf(w)))
            throw std::runtime_error("an H alert was not hidden within 5 s");
        return ms;
    };
    const int warmUp = 3;
    for (int i = 0; i < warmUp + o.pairs; ++i)
    {
        // Each goes first every other time, so that neither gains from
        // its place in the pair.
        double off = 0, on = 0;
        if (i % 2 == 0)
        {
            off = firstFrame(steady, kRed, kWhite);
            on = firstFrame(blinking, kWhite, kRed);
        }
        else
        {
            on = firstFrame(blinking, kWhite, kRed);
            off = firstFrame(steady, kRed, kWhite);
        }
        if (i >= warmUp)
        {
            firstOff.push_back(off);
            firstOn.push_back(on);
        }
    }
    Save("blink-off-first-frame-ms", firstOff);
    Save("blink-on-first-frame-ms", firstOn);
    const bench::Summary off = bench::Summarize(firstOff);
    const bench::Summary on = bench::Summarize(firstOn);
    bench::PrintRow(
        bench::MakeRow("Blink=0: S written -> first frame drawn (polled)", "ms", off, 1));
    bench::PrintRow(bench::MakeRow("Blink=20: S written -> first (inverted) frame drawn (polled)",
                                   "ms", on, 1, "p50 <= Blink=0 p50 + 2",
                                   Met(on.median <= off.median + 2)));

    // CPU over 8 s of each show: from 1 s after the S, while 20 blinks
    // (10 s) are under way, against a steady alert over the same span.
    const int shows = std::max(3, o.bursts / 4);
    std::vector<double> cpuSteady, cpuBlinking;
    const auto cpuWhileShown = [&](Ready& ready) {
        x.Drain();
        ready.program.Send(Alert('S'));
        if (!x.WaitFor(MapOf(ready.alertWindow)))
            throw std::runtime_error("an S alert was not shown within 5 s");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const pid_t pid = ready.program.pid();
        const double ns0 = ThreadsCpuNs(pid);
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(8));
        const double ns1 = ThreadsCpuNs(pid);
        const double minutes = Ms(Clock::now() - t0) / 60000.0;
        x.Drain();
        ready.program.Send(Alert('H'));
        if (!x.WaitFor(UnmapOf(ready.alertWindow)))
            throw std::runtime_error("an H alert was not hidden within 5 s");
        return (ns1 - ns0) / 1e6 / minutes;
    };
    for (int i = 0; i < shows; ++i)
    {
        cpuSteady.push_back(cpuWhileShown(steady));
        cpuBlinking.push_back(cpuWhileShown(blinking));
    }
    Save("blink-steady-cpu-ms-per-min", cpuSteady);
    Save("blink-on-cpu-ms-per-min", cpuBlinking);
    bench::PrintRow(bench::MakeRow("CPU with an alert shown steady (8 s windows)", "ms CPU per min",
                                   bench::Summarize(cpuSteady), 1));
    const bench::Summary b = bench::Summarize(cpuBlinking);
    // A busy loop would be a whole core: 60,000 ms a minute.
    bench::PrintRow(bench::MakeRow("CPU while an alert blinks, 4 repaints a second (8 s windows)",
                                   "ms CPU per min", b, 1, "<= 600 (1 %)", Met(b.median <= 600)));
}

// ---------------------------------------------------------------------------
// The simulated venue: three stations, each the real program in a network
// namespace of its own, and a sender in a fourth, joined by a bridge (root
// only). The stations share this X server; each alert window has its own
// size, which tells them apart.

struct VenueStation
{
    const char* name;
    const char* label;
    const char* address;
    int width, height;
};
const VenueStation kVenueStations[] = {
    {"FOH", "foh", "10.24.0.1", 400, 200},
    {"StageL", "stagel", "10.24.0.2", 800, 400},
    {"StageR", "stager", "10.24.0.3", 1200, 600},
};
constexpr int kVenuePort = 9024;
const char kVenueGroup[] = "239.24.0.1";
const char kVenueSender[] = "10.24.0.10";

// The sender's socket, made in its namespace: it sends to the group and
// reads the stations' answers and acknowledgements.
class VenueSocket
{
public:
    explicit VenueSocket(const netns::Venue& venue)
    {
        venue.RunIn("sender", [&] {
            m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, kVenueSender, &a.sin_addr);
            if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                m_fd = -1;
        });
        if (m_fd < 0)
            throw std::runtime_error("no UDP socket in the sender's namespace");
    }
    ~VenueSocket() { close(m_fd); }
    VenueSocket(const VenueSocket&) = delete;
    VenueSocket& operator=(const VenueSocket&) = delete;

    int fd() const { return m_fd; }

    Clock::time_point ToGroup(const std::vector<char>& datagram)
    {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(kVenuePort);
        inet_pton(AF_INET, kVenueGroup, &group.sin_addr);
        if (sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&group),
                   sizeof group) != ssize_t(datagram.size()))
            throw std::runtime_error("sendto the group failed");
        return Clock::now();
    }

private:
    int m_fd = -1;
};

// Waits on the X connection and the sender's socket together, each event
// and answer timestamped as it is taken, until `done` says so.
void VenueWait(XWatch& x, VenueSocket& socket,
               const std::function<void(const XEvent&, Clock::time_point)>& onX,
               const std::function<void(const VenueReply&, Clock::time_point)>& onReply,
               const std::function<bool()>& done, const char* what)
{
    const Clock::time_point deadline = Clock::now() + kEventTimeout;
    char buffer[4096];
    while (!done())
    {
        while (XPending(x.display()))
        {
            XEvent ev;
            XNextEvent(x.display(), &ev);
            onX(ev, Clock::now());
        }
        for (;;)
        {
            const ssize_t got = recv(socket.fd(), buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            const Clock::time_point at = Clock::now();
            if (const auto reply = ReadVenueReply(buffer, size_t(got)))
                onReply(*reply, at);
        }
        if (done())
            return;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            throw std::runtime_error(std::string("within 5 s: ") + what);
        pollfd p[2] = {{ConnectionNumber(x.display()), POLLIN, 0}, {socket.fd(), POLLIN, 0}};
        poll(p, 2, int(std::chrono::duration_cast<milliseconds>(deadline - now).count()) + 1);
    }
}

// A group show to all three stations: when the last window is mapped and
// when the third station's state for it has come back (what --expect 3
// waits for); a click on one station's alert: when its acknowledgement
// reaches the sender. Then the idle cost of a station with all of it on,
// beside a program with today's OSC and one without.
void VenueRound(XWatch& x, const Options& o, std::mt19937& random)
{
    std::vector<netns::Venue::Host> hosts;
    for (const VenueStation& s : kVenueStations)
        hosts.push_back({s.label, s.address});
    hosts.push_back({"sender", kVenueSender});
    std::string whyNot;
    const std::unique_ptr<netns::Venue> venue = netns::Venue::Create(hosts, &whyNot);
    if (!venue)
    {
        bench::PrintRow({"Venue: not measured (" + whyNot + ")", "-", 0, "-", "-", "-", "", ""});
        return;
    }
    int xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x.display(), &xtestEvent, &xtestError, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension for the click");

    std::vector<std::unique_ptr<Ready>> stations;
    for (const VenueStation& s : kVenueStations)
    {
        ProgramExtras extras;
        extras.netns = venue->Namespace(s.label);
        extras.width = s.width;
        extras.height = s.height;
        extras.settings = std::string("OscBind=0.0.0.0\nOscGroup=") + kVenueGroup +
                          "\nOscAllow=10.24.0.0/24\nOscFeedback=" + kVenueSender +
                          ":9025\nStation=" + s.name + "\nAckHides=1\n";
        stations.push_back(std::make_unique<Ready>(x, false, kVenuePort, false, extras));
    }
    VenueSocket socket(*venue);
    const std::vector<char> show = OscAlertDatagram('S', kAlertId, 'R', "Bench");
    const std::vector<char> hide = OscAlertDatagram('H', kAlertId, 'R', "");
    std::uniform_int_distribution<int> gapUs(10000, 35000);
    // StageR's window is the largest: a point just inside its corner is in
    // no other window, whatever the stacking.
    const Ready& clicked = *stations.back();
    const std::string clickedName = kVenueStations[2].name;
    XWindowAttributes where;
    if (!XGetWindowAttributes(x.display(), clicked.alertWindow, &where))
        throw std::runtime_error("StageR's alert window is gone");

    std::vector<double> mapped, answered, acked;
    const int warmUp = 5;
    for (int i = 0; i < warmUp + o.pairs; ++i)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        x.Drain();
        std::set<Window> shown;
        std::set<std::string> states;
        Clock::time_point lastMap, thirdState;
        const Clock::time_point sent = socket.ToGroup(show);
        VenueWait(
            x, socket,
            [&](const XEvent& ev, Clock::time_point at) {
                for (const auto& s : stations)
                    if (ev.type == MapNotify && ev.xmap.window == s->alertWindow &&
                        shown.insert(ev.xmap.window).second && shown.size() == stations.size())
                        lastMap = at;
            },
            [&](const VenueReply& r, Clock::time_point at) {
                if (r.kind == VenueReply::State && r.state.identity == kAlertId && r.state.shown &&
                    states.insert(r.station).second && states.size() == stations.size())
                    thirdState = at;
            },
            [&] { return shown.size() == stations.size() && states.size() == stations.size(); },
            "a group show mapped on every station and answered by each");

        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        x.Drain();
        XTestFakeMotionEvent(x.display(), -1, where.x + 12, where.y + 12, CurrentTime);
        XTestFakeButtonEvent(x.display(), 1, True, CurrentTime);
        XTestFakeButtonEvent(x.display(), 1, False, CurrentTime);
        XFlush(x.display());
        const Clock::time_point clickedAt = Clock::now();
        std::optional<Clock::time_point> ack;
        bool hidden = false;
        VenueWait(
            x, socket,
            [&](const XEvent& ev, Clock::time_point) {
                hidden =
                    hidden || (ev.type == UnmapNotify && ev.xunmap.window == clicked.alertWindow);
            },
            [&](const VenueReply& r, Clock::time_point at) {
                if (r.kind == VenueReply::Ack && r.station == clickedName &&
                    r.identity == kAlertId && !ack)
                    ack = at;
            },
            [&] { return ack && hidden; }, "a click acknowledged to the sender and hidden");

        x.Drain();
        socket.ToGroup(hide);
        std::set<Window> unmapped = {clicked.alertWindow};
        VenueWait(
            x, socket,
            [&](const XEvent& ev, Clock::time_point) {
                if (ev.type == UnmapNotify)
                    unmapped.insert(ev.xunmap.window);
            },
            [](const VenueReply&, Clock::time_point) {},
            [&] {
                for (const auto& s : stations)
                    if (!unmapped.count(s->alertWindow))
                        return false;
                return true;
            },
            "a group hide on every station");
        if (i >= warmUp)
        {
            mapped.push_back(Ms(lastMap - sent));
            answered.push_back(Ms(thirdState - sent));
            acked.push_back(Ms(*ack - clickedAt));
        }
    }
    // The same wait as a user has it: palisar-send --expect 3 in the
    // sender's namespace, from fork() to its exit (its own start included),
    // a show and then a hide each time.
    std::vector<double> expectMs;
    for (int i = 0; i < std::max(5, o.pairs / 10); ++i)
        for (const char* command : {"show", "hide"})
        {
            x.Drain();
            const Clock::time_point start = Clock::now();
            const pid_t pid = fork();
            if (pid < 0)
                throw std::runtime_error("fork failed");
            if (pid == 0)
            {
                const std::string path = "/var/run/netns/" + venue->Namespace("sender");
                const int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                const int null = open("/dev/null", O_WRONLY);
                if (ns < 0 || setns(ns, CLONE_NEWNET) != 0 || null < 0)
                    _exit(125);
                dup2(null, 1);
                const std::string group =
                    std::string(kVenueGroup) + ":" + std::to_string(kVenuePort);
                execl(PALISAR_BENCH_SEND_EXE, PALISAR_BENCH_SEND_EXE, "--osc", group.c_str(),
                      "--expect", "3", "--timeout", "5", command, "9", "R", "Bench",
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                throw std::runtime_error(std::string("palisar-send --expect 3 ") + command +
                                         " did not hear all three stations");
            expectMs.push_back(Ms(Clock::now() - start));
        }

    Save("venue-group-show-last-mapped-ms", mapped);
    Save("venue-palisar-send-expect-3-ms", expectMs);
    Save("venue-group-show-third-answer-ms", answered);
    Save("venue-click-ack-ms", acked);
    const bench::Summary m = bench::Summarize(mapped);
    bench::PrintRow(bench::MakeRow("Venue: group show sent -> last of 3 windows mapped", "ms", m, 2,
                                   "p50 <= 5", Met(m.median <= 5)));
    bench::PrintRow(bench::MakeRow("Venue: group show sent -> 3rd station's state (--expect 3)",
                                   "ms", bench::Summarize(answered), 2));
    bench::PrintRow(bench::MakeRow("Venue: palisar-send --expect 3, fork -> exit 0", "ms",
                                   bench::Summarize(expectMs), 1));
    bench::PrintRow(bench::MakeRow("Venue: click (XTest) -> /palisar/ack at the sender", "ms",
                                   bench::Summarize(acked), 2));

    // Idle: FOH (everything on, in its namespace) beside a program with
    // OSC on loopback as before and one without, in the same windows.
    stations.resize(1);
    Ready plain(x);
    Ready osc(x, false, UdpSender::FreePort());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const pid_t pids[] = {plain.program.pid(), osc.program.pid(), stations[0]->program.pid()};
    std::vector<double> cpu[3];
    const int windows = std::max(1, o.idleSeconds / o.idleWindow);
    for (int w = 0; w < windows; ++w)
    {
        double before[3];
        for (int k = 0; k < 3; ++k)
            before[k] = ThreadsCpuNs(pids[k]);
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.idleWindow));
        const double minutes = Ms(Clock::now() - t0) / 60000.0;
        for (int k = 0; k < 3; ++k)
            cpu[k].push_back((ThreadsCpuNs(pids[k]) - before[k]) / 1e6 / minutes);
    }
    if (!plain.program.Running() || !osc.program.Running() || !stations[0]->program.Running())
        throw std::runtime_error("palisar exited while idle");
    Save("idle-venue-plain-ms-per-min", cpu[0]);
    Save("idle-venue-osc-ms-per-min", cpu[1]);
    Save("idle-venue-station-ms-per-min", cpu[2]);
    const std::string window = " (" + std::to_string(o.idleWindow) + " s windows)";
    const bench::Summary a = bench::Summarize(cpu[0]);
    const bench::Summary b = bench::Summarize(cpu[1]);
    const bench::Summary c = bench::Summarize(cpu[2]);
    bench::PrintRow(
        bench::MakeRow("Idle CPU side by side, no OSC" + window, "ms CPU per min", a, 1));
    bench::PrintRow(
        bench::MakeRow("Idle CPU side by side, OSC on loopback" + window, "ms CPU per min", b, 1));
    // 10 % of slack for the noise between processes.
    bench::PrintRow(bench::MakeRow("Idle CPU side by side, station with everything on" + window,
                                   "ms CPU per min", c, 1, "<= OSC on",
                                   Met(c.median <= b.median * 1.1)));
}

// The first GTK program on a fresh X server probes OpenGL for its visuals
// (loading Mesa and LLVM) and leaves the answer on the root window
// (GDK_VISUALS) for every later one; in a desktop session some program has
// long done that. One launch does it here, so that no measure below pays
// for it, and its memory is reported on its own.
void FirstOnDisplay(XWatch& x)
{
    const Atom visuals = XInternAtom(x.display(), "GDK_VISUALS", True);
    bool known = false;
    if (visuals != None)
    {
        int count = 0;
        Atom* atoms = XListProperties(x.display(), x.root(), &count);
        for (int i = 0; i < count; ++i)
            known = known || atoms[i] == visuals;
        if (atoms)
            XFree(atoms);
    }
    Ready first(x);
    if (known)
        return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto [rss, pss] = Memory(first.program.pid());
    bench::PrintRow({"First launch on a fresh X server (GL probe): start -> tray icon", "ms", 1,
                     bench::Fixed(first.msToTrayIcon, 0), "-", "-", "", ""});
    bench::PrintRow({"First launch on a fresh X server (GL probe): RSS / PSS", "MB", 1,
                     bench::Fixed(rss / 1024.0, 1) + " / " + bench::Fixed(pss / 1024.0, 1), "-",
                     "-", "", ""});
}

int PositiveArg(const char* text)
{
    const int v = std::atoi(text);
    if (v <= 0)
        throw std::runtime_error(std::string("not a positive number: ") + text);
    return v;
}

Options Parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error("missing value after " + a);
        const char* v = argv[++i];
        if (a == "--pairs")
            o.pairs = PositiveArg(v);
        else if (a == "--startups")
            o.startups = PositiveArg(v);
        else if (a == "--idle-seconds")
            o.idleSeconds = PositiveArg(v);
        else if (a == "--idle-window")
            o.idleWindow = PositiveArg(v);
        else if (a == "--bursts")
            o.bursts = PositiveArg(v);
        else if (a == "--text-fit")
            o.textFit = std::string(v) == "1";
        else if (a == "--drawn")
            o.drawn = std::string(v) == "1";
        else if (a == "--osc-burst-rate")
            o.oscBurstRate = PositiveArg(v);
        else if (a == "--osc-burst-seconds")
            o.oscBurstSeconds = PositiveArg(v);
        else if (a == "--osc-bursts")
            o.oscBursts = PositiveArg(v);
        else if (a == "--osc-burst-station")
            o.oscBurstStation = PositiveArg(v) != 0;
        else if (a == "--exe")
            g_exe = v;
        else if (a == "--doorbell")
            g_doorbell = std::string(v) != "0";
        else if (a == "--seed")
            o.seed = unsigned(PositiveArg(v));
        else if (a == "--only")
        {
            o.only.clear();
            std::istringstream list(v);
            std::string part;
            while (std::getline(list, part, ','))
                o.only.insert(part);
        }
        else
            throw std::runtime_error("unknown option " + a);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    try
    {
        const Options o = Parse(argc, argv);
        std::mt19937 random(o.seed);
        XWatch x;
        FirstOnDisplay(x);
        if (o.only.count("latency"))
            Latency(x, o, random);
        if (o.only.count("burst"))
            Burst(x, o, random);
        if (o.only.count("startup"))
            StartUp(x, o);
        if (o.only.count("idle"))
            Idle(x, o);
        if (o.only.count("osc"))
            OscLatency(x, o, random);
        if (o.only.count("port"))
            PortAppears(x, o);
        if (o.only.count("idle-osc"))
            IdleOsc(x, o);
        if (o.only.count("osc-burst"))
            OscBurst(x, o);
        if (o.only.count("blink"))
            Blink(x, o, random);
        if (o.only.count("venue"))
            VenueRound(x, o, random);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "palisar_alert_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
