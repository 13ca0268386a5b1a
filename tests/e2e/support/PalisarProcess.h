#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Process.h"
#include "WaitFor.h"
#include "X11Probe.h"

namespace e2e
{

// How to start the real program for one test.
struct Launch
{
    Launch() = default;
    explicit Launch(std::string settingsText) : settings(std::move(settingsText)) {}

    // Contents of the settings file the test writes; passed as the only
    // argument unless `args` is set.
    std::string settings;
    // Arguments instead of the settings file path (may be empty: no args).
    std::optional<std::vector<std::string>> args;
    // Fake MIDI devices, "in:NAME;out:NAME", in device-number order.
    std::string devices = "in:Palisar Test In";
    // Directory the program starts in; empty: the test's temp dir.
    std::string cwd;
    // The executable to run; empty: the one built here.
    std::string exe;
    // Extra environment for the program (XDG_CONFIG_HOME and the like).
    std::map<std::string, std::string> env;
    // Trace lines on the log, which also sends the toolkit's error boxes
    // there instead of onto the screen. Off: the program as a user starts
    // it, boxes and all.
    bool debugLog = true;
    // Run on the system's own MIDI library instead of the test double:
    // no fake devices and no input FIFO (Send cannot be used).
    bool realMidi = false;
    // A command the program is run under, which execs it in its own
    // process ({"ip", "netns", "exec", NAME}): the process is still the
    // program's.
    std::vector<std::string> wrapper;
};

// The real palisar binary on the PortMidi test double (or on real MIDI),
// its debug log on a file, alert bytes written through the double's input
// FIFO.
class Palisar
{
public:
    explicit Palisar(const Launch& launch);
    ~Palisar();

    const testsupport::TempDir& dir() const { return m_dir; }
    testsupport::Process& process() { return *m_process; }
    long pid() const { return m_process->pid(); }
    std::string Log() const;
    bool WaitForLog(const std::string& text);
    // How often `text` occurs in the log, and a wait until it occurs `count`
    // times: the program's own trace lines tell when a message was handled.
    size_t CountLog(const std::string& text) const;
    bool WaitForLogCount(const std::string& text, size_t count);

    // The FIFO behind the input port, for another process to write to.
    const std::string& InputPath() const { return m_fifoPath; }
    // Writes raw MIDI bytes to the input port.
    void Send(const std::vector<unsigned char>& bytes);
    // Waits until the program has taken every byte written so far from the
    // input FIFO, so that what is sent next arrives as a separate piece.
    bool WaitInputDrained();
    // Makes ports start and end under the running program: "plug in:NAME",
    // "plug out:NAME", "unplug NAME" (see the double's control FIFO).
    void Control(const std::string& line);

    testsupport::X11Probe& x() { return m_x; }
    // The tray icon embedded in the tray host, once it is there.
    std::optional<testsupport::XWin> WaitForTrayIcon();
    // The alert window while it is mapped.
    std::optional<testsupport::XWin> AlertWindow() { return m_x.ShownTopLevelOf(pid()); }
    // Colour just inside the alert window's top-left corner, clear of any
    // text and of the thin border.
    testsupport::Rgb Background(const testsupport::XWin& alert)
    {
        return m_x.PixelAt(alert.x + 6, alert.y + 6);
    }
    bool WaitForAlertShown();
    bool WaitForAlertHidden();

    // Opens the tray menu with a right click on the icon; true once the
    // menu is on screen.
    bool OpenTrayMenu();
    // Chooses Exit from the tray menu with the keyboard and returns the
    // exit code.
    std::optional<int> ExitFromTray();

private:
    testsupport::TempDir m_dir;
    std::string m_logPath;
    std::string m_fifoPath;
    int m_fifo = -1;
    std::string m_controlPath;
    int m_control = -1;
    std::unique_ptr<testsupport::Process> m_process;
    testsupport::X11Probe m_x;
};

// The debug line with which the program says how MIDI input wakes it in
// this run: through the doorbell, as on the double by default, or by the
// 20 ms poll where the double refuses the doorbell's subscription
// (PALISAR_FAKE_MIDI_NO_SUBSCRIBE in the test's environment, which the
// program inherits).
std::string WakeLine();

// The background colour an alert of this colour letter shows (grey for a
// letter outside the nine).
testsupport::Rgb ColourOf(char letter);

// An alert message: F0 7D 50 4C id command colour text F7.
std::vector<unsigned char> Alert(unsigned char id, char command, char colour,
                                 const std::string& text = "");

void Xdotool(const std::vector<std::string>& args);

}  // namespace e2e
