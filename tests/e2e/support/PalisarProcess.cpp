/*
 * Starts the program for one test and drives it from outside. The constructor prepares a temp
 * directory with the settings file, the log and, unless real MIDI is asked for, two FIFOs; it
 * passes their paths on in the environment and starts the process last. After that, tests push
 * bytes in through the FIFOs and clicks and keys through xdotool, and see the result by polling
 * the log file and the X server. The waits and the tray methods need the process to be running.
 */
#include "PalisarProcess.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e
{

using namespace std::chrono_literals;

// An empty value counts as unset, so a half-configured environment fails here by name, not later
// as a bad path.
static std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string(name) + " is not set; run the test through ctest");
    return v;
}

std::string WakeLine()
{
    const char* refused = std::getenv("PALISAR_FAKE_MIDI_NO_SUBSCRIBE");
    // Unset, empty and "0" all mean the subscription is allowed; a value such as "1" selects the
    // poll line.
    return refused && *refused && std::string(refused) != "0"
               ? "MIDI input is polled every 20 ms"
               : "MIDI input rings the listening thread";
}

Palisar::Palisar(const Launch& launch)
{
    m_logPath = m_dir.file("palisar.log");

    testsupport::Process::Options options;
    // An `args` that is set but empty still counts as set: the program then gets no argument and
    // no settings file is written.
    if (launch.args)
        options.args = *launch.args;
    else
        options.args = {m_dir.write("palisar.ini", launch.settings)};
    options.cwd = launch.cwd.empty() ? m_dir.path() : launch.cwd;
    options.stderrPath = m_logPath;
    if (!launch.realMidi)
    {
        m_fifoPath = m_dir.file("midi-in");
        if (mkfifo(m_fifoPath.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // Held open for writing by the test; the double opens it read-write
        // too, so neither side ever sees end of file.
        m_fifo = open(m_fifoPath.c_str(), O_RDWR | O_NONBLOCK);
        options.env["LD_LIBRARY_PATH"] = Env("PALISAR_FAKE_MIDI_DIR");
        options.env["PALISAR_FAKE_MIDI_DEVICES"] = launch.devices;
        options.env["PALISAR_FAKE_MIDI_INPUT"] = m_fifoPath;
        m_controlPath = m_dir.file("midi-control");
        if (mkfifo(m_controlPath.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // O_RDWR lets the open succeed before the program exists; a write-only, non-blocking open
        // of a FIFO without a reader fails with ENXIO.
        m_control = open(m_controlPath.c_str(), O_RDWR | O_NONBLOCK);
        options.env["PALISAR_FAKE_MIDI_CONTROL"] = m_controlPath;
    }
    // Applied after the double's variables, so a test can replace those, but before PALISAR_LOG,
    // which only `debugLog` decides.
    for (const auto& [name, value] : launch.env)
        options.env[name] = value;
    // Debug lines on stderr: also keeps error boxes from blocking a test.
    options.env["PALISAR_LOG"] = launch.debugLog ? "debug" : "";
    std::string program = launch.exe.empty() ? Env("PALISAR_EXE") : launch.exe;
    if (!launch.wrapper.empty())
    {
        // The wrapper's first word becomes the program and the rest go ahead of the real command:
        // {"ip", "netns", "exec", "n1"} with palisar and a.ini runs ip with netns exec n1 palisar
        // a.ini.
        std::vector<std::string> args(launch.wrapper.begin() + 1, launch.wrapper.end());
        args.push_back(program);
        args.insert(args.end(), options.args.begin(), options.args.end());
        options.args = args;
        program = launch.wrapper.front();
    }
    m_process = std::make_unique<testsupport::Process>(program, options);
}

Palisar::~Palisar()
{
    // The process goes first, while both FIFOs are still open and the temp directory still exists.
    m_process.reset();
    if (m_fifo >= 0)
        close(m_fifo);
    if (m_control >= 0)
        close(m_control);
}

void Palisar::Control(const std::string& line)
{
    if (m_control < 0)
        throw std::runtime_error("no control FIFO: the program runs on real MIDI");
    // The newline ends the command. It goes out in a single write, and a short write counts as
    // failure, so half a command is not taken for success.
    const std::string text = line + "\n";
    if (write(m_control, text.data(), text.size()) != ssize_t(text.size()))
        throw std::runtime_error("write to the MIDI control FIFO failed");
}

std::string Palisar::Log() const
{
    return testsupport::ReadFile(m_logPath);
}

// Searches the log from its start, so a line written before the call satisfies it at once. To wait
// for a repeat, use WaitForLogCount.
bool Palisar::WaitForLog(const std::string& text)
{
    return testsupport::WaitFor("log line: " + text,
                                [&] { return Log().find(text) != std::string::npos; });
}

size_t Palisar::CountLog(const std::string& text) const
{
    const std::string log = Log();
    size_t count = 0;
    // Stepping on by one character also counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

bool Palisar::WaitForLogCount(const std::string& text, size_t count)
{
    return testsupport::WaitFor(std::to_string(count) + " x log line: " + text,
                                [&] { return CountLog(text) >= count; });
}

bool Palisar::WaitInputDrained()
{
    return testsupport::WaitFor("input FIFO drained", [&] {
        int pending = 0;
        // FIONREAD gives the bytes still unread in the FIFO. Zero means the reader has taken them,
        // not that the message has been handled.
        return ioctl(m_fifo, FIONREAD, &pending) == 0 && pending == 0;
    });
}

void Palisar::Send(const std::vector<unsigned char>& bytes)
{
    if (m_fifo < 0)
        throw std::runtime_error("no input FIFO: the program runs on real MIDI");
    size_t done = 0;
    while (done < bytes.size())
    {
        // A long message may be accepted in pieces, so the loop goes on from `done`. The
        // descriptor is non-blocking: a full FIFO ends in the exception instead of a hang.
        ssize_t n = write(m_fifo, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            throw std::runtime_error("write to the MIDI input FIFO failed");
        done += static_cast<size_t>(n);
    }
}

std::optional<testsupport::XWin> Palisar::WaitForTrayIcon()
{
    std::optional<testsupport::XWin> icon;
    testsupport::WaitFor("tray icon embedded", [&] {
        icon = m_x.EmbeddedWindowOf(pid());
        // An icon still 1 pixel wide or high does not count yet, as OpenTrayMenu aims at its
        // centre.
        return icon && icon->width > 1 && icon->height > 1;
    });
    return icon;
}

bool Palisar::WaitForAlertShown()
{
    return testsupport::WaitFor("alert window mapped", [&] { return AlertWindow().has_value(); });
}

bool Palisar::WaitForAlertHidden()
{
    return testsupport::WaitFor("alert window unmapped",
                                [&] { return !AlertWindow().has_value(); });
}

bool Palisar::OpenTrayMenu()
{
    auto icon = WaitForTrayIcon();
    if (!icon)
        return false;
    Xdotool({"mousemove", std::to_string(icon->x + icon->width / 2),
             std::to_string(icon->y + icon->height / 2), "click", "3"});
    return testsupport::WaitFor("tray menu shown", [&] { return m_x.PopupOf(pid()).has_value(); });
}

// Empty if the menu did not open, so no keys are sent to whatever else has the focus.
std::optional<int> Palisar::ExitFromTray()
{
    if (!OpenTrayMenu())
        return std::nullopt;
    // With nothing selected, Up goes to the last row: Exit.
    Xdotool({"key", "Up"});
    Xdotool({"key", "Return"});
    return m_process->wait(10s);
}

testsupport::Rgb ColourOf(char letter)
{
    // Tests compare these values exactly with a pixel on screen; note that G is 0, 153, 0 and not
    // full green.
    switch (letter)
    {
        case 'P': return {255, 0, 255};
        case 'R': return {255, 0, 0};
        case 'G': return {0, 153, 0};
        case 'B': return {0, 0, 255};
        case 'Y': return {255, 255, 0};
        case 'O': return {255, 165, 0};
        case 'W': return {255, 255, 255};
        case 'K': return {0, 0, 0};
        default: return {127, 127, 127};
    }
}

std::vector<unsigned char> Alert(unsigned char id, char command, char colour,
                                 const std::string& text)
{
    std::vector<unsigned char> bytes;
    // Eight bytes surround the text: four of header, id, command, colour and the closing F7.
    // Alert(1, 'S', 'R', "one") gives F0 7D 50 4C 01 53 52 6F 6E 65 F7, 11 bytes. `id` and `text`
    // go in unchanged, so they must stay below 0x80, the range MIDI leaves for data bytes.
    bytes.reserve(text.size() + 8);
    for (unsigned char b : {0xF0, 0x7D, 0x50, 0x4C})
        bytes.push_back(b);
    bytes.push_back(id);
    bytes.push_back(static_cast<unsigned char>(command));
    bytes.push_back(static_cast<unsigned char>(colour));
    for (char c : text)
        bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(0xF7);
    return bytes;
}

void Xdotool(const std::vector<std::string>& args)
{
    // One call can chain several commands, such as a move and a click, which xdotool runs in
    // order.
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    int code = 0;
    testsupport::RunCapture(argv, &code);
    if (code != 0)
        throw std::runtime_error("xdotool failed");
}

}  // namespace e2e
