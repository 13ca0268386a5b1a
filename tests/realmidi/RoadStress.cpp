// A stress harness for the input road on a real ALSA sequencer, run inside
// the virtual machine by the real-MIDI test. Three roles, one per process:
//
//   realmidi_road receive PORT COUNT [one-per-event]
//                                      listens as the program does
//                                      (g_midiHelper with the port watcher's
//                                      loss counter and doorbell, its
//                                      listening thread,
//                                      GetNextMessage, ParseAlert) and
//                                      checks every alert against what the
//                                      sender sent; one-per-event handles
//                                      one message per event, as the
//                                      program once did, for comparison
//   realmidi_road send PORT COUNT [cable]
//                                      sends COUNT numbered alerts of 13 to
//                                      500 bytes, one every 5 ms through
//                                      PortMidi; with "cable", from a
//                                      sequencer client of its own in
//                                      16-byte System-Exclusive events at a
//                                      MIDI cable's pace (3125 bytes a
//                                      second)
//   realmidi_road stream PORT COUNT K  sends COUNT alerts as "cable" does,
//                                      all hides for an identity never
//                                      shown but the K-th, a timed show
//   realmidi_road notes PORT           sends 100 note-ons a second until
//                                      killed
//   realmidi_road port NAME FIFO       a sequencer client of its own with
//                                      an input port NAME for the program
//                                      to find; each line of hex bytes
//                                      written to FIFO is sent from it as
//                                      one System-Exclusive event. The port
//                                      ends when the process does.
//
// The receiver prints one line when COUNT alerts have been seen or nothing
// more has come for a while:
//   road: sent N whole W merged M lost L reordered R short S dropped D overflows O
// where merged counts messages handed over that are not an alert as it was
// sent (what the program would show with the wrong text), lost the alerts
// that never came, and dropped and overflows what the port helper itself
// counted (and said on standard error). It exits 0 when every alert
// arrived whole and in order; 3 when some were lost but none was merged or
// reordered; 1 otherwise.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "alert/AlertMessage.h"
#include "midi/midihelpers.h"
#include "midi/PortWatcher.h"
#include "midi/wxMidi.h"

namespace
{

using Bytes = std::vector<unsigned char>;

// Alert number `n`: its length cycles through 13..500 bytes; the first
// three text bytes carry the number, and every other text byte depends on
// the number and its place, so a lost, doubled or moved word shows.
Bytes AlertNumber(unsigned n)
{
    const size_t length = 13 + (n * 37u) % 488u;
    Bytes bytes = {0xF0, 0x7D, 0x50, 0x4C, static_cast<unsigned char>(n % 128), 'S', 'R'};
    bytes.push_back(static_cast<unsigned char>(n & 0x7F));
    bytes.push_back(static_cast<unsigned char>((n >> 7) & 0x7F));
    bytes.push_back(static_cast<unsigned char>((n >> 14) & 0x7F));
    while (bytes.size() + 1 < length)
        bytes.push_back(static_cast<unsigned char>(0x20 + (n * 13u + bytes.size() * 7u) % 0x5F));
    bytes.push_back(0xF7);
    return bytes;
}

struct Tally
{
    unsigned whole = 0;
    unsigned merged = 0;
    unsigned lost = 0;
    unsigned reordered = 0;
    unsigned shortMessages = 0;
    long next = 0;
    bool Done(unsigned count) const { return whole + merged + lost >= count; }
};

// Stands in for the main frame: on each event it works off every pending
// message, as OnMidi does.
class Receiver : public wxEvtHandler
{
public:
    Receiver(Tally& tally, bool onePerEvent) : m_tally(tally), m_onePerEvent(onePerEvent)
    {
        Bind(wxEVT_MIDI_PENDING, &Receiver::OnMidi, this);
    }

private:
    void OnMidi(wxCommandEvent&)
    {
        for (;;)
        {
            const int32_t code = g_midiHelper.GetNextMessage();
            if (code == -1)
                return;
            if (MessageCodeStatus(code) != 0xF0)
                ++m_tally.shortMessages;
            else
                Check(g_midiHelper.GetBuffer(), MessageCodeLength(code));
            if (m_onePerEvent)
                return;
        }
    }

    void Check(const unsigned char* bytes, unsigned length)
    {
        if (!bytes || length < 11 || !ParseAlert(bytes, length))
        {
            ++m_tally.merged;
            return;
        }
        const unsigned n = bytes[7] | (bytes[8] << 7) | (bytes[9] << 14);
        if (long(n) < m_tally.next)
            ++m_tally.reordered;
        else
            m_tally.lost += unsigned(long(n) - m_tally.next);
        m_tally.next = long(n) + 1;
        const Bytes expected = AlertNumber(n);
        if (expected.size() == length && std::memcmp(expected.data(), bytes, length) == 0)
            ++m_tally.whole;
        else
            ++m_tally.merged;
    }

    Tally& m_tally;
    bool m_onePerEvent;
};

int Receive(const wxString& port, unsigned count, bool onePerEvent)
{
    // As the program does: its sequencer client tells of input the system
    // dropped before PortMidi could take it.
    // And its listening thread is woken by the watcher's doorbell.
    wxEvtHandler portEvents;
    const std::unique_ptr<PortWatcher> watcher =
        StartPortWatcher(&portEvents, g_midiHelper.InputDoorbell());
    if (watcher)
        g_midiHelper.SetInputLossCounter(watcher->InputLossCounter());
    g_midiHelper.OpenInputPort(port);
    if (!g_midiHelper.IsInputOpen())
    {
        std::fprintf(stderr, "road: cannot open %s\n", static_cast<const char*>(port.utf8_str()));
        return 2;
    }
    g_midiHelper.SetBufferSize(500);
    if (watcher)
    {
        const std::string name(port.utf8_str());
        for (const WatchedPort& watched : watcher->PortsAtStart())
            if (watched.name == name)
            {
                watcher->FollowInput(watched.key);
                break;
            }
    }
    Tally tally;
    Receiver receiver(tally, onePerEvent);
    g_midiHelper.ListenNow(&receiver);
    std::printf("road: listening\n");
    std::fflush(stdout);

    // Gives up after a long quiet spell; the caller's own timeout is longer.
    const long quietLimitMs = 60000;
    long quietMs = 0;
    unsigned seen = 0;
    while (!tally.Done(count) && quietMs < quietLimitMs)
    {
        wxTheApp->ProcessPendingEvents();
        const unsigned now = tally.whole + tally.merged + tally.shortMessages;
        quietMs = now == seen ? quietMs + 5 : 0;
        seen = now;
        wxMilliSleep(5);
    }
    g_midiHelper.StopListening();
    wxTheApp->ProcessPendingEvents();
    if (!tally.Done(count))
        tally.lost += count - (tally.whole + tally.merged + tally.lost);
    std::printf("road: sent %u whole %u merged %u lost %u reordered %u short %u dropped %lu "
                "overflows %lu\n",
                count, tally.whole, tally.merged, tally.lost, tally.reordered, tally.shortMessages,
                g_midiHelper.DroppedMessages(), g_midiHelper.InputOverflows());
    if (tally.merged > 0 || tally.reordered > 0)
        return 1;
    return tally.whole == count ? 0 : 3;
}

PortMidiStream* OpenOutput(const wxString& port)
{
    const int number = midiHelper::FindOutputDevice(port);
    PortMidiStream* stream = nullptr;
    if (number < 0 || Pm_OpenOutput(&stream, number, nullptr, 0, nullptr, nullptr, 0) != pmNoError)
    {
        std::fprintf(stderr, "road: cannot open output %s\n",
                     static_cast<const char*>(port.utf8_str()));
        return nullptr;
    }
    return stream;
}

int Send(const wxString& port, unsigned count)
{
    PortMidiStream* stream = OpenOutput(port);
    if (!stream)
        return 2;
    for (unsigned n = 0; n < count; ++n)
    {
        Bytes bytes = AlertNumber(n);
        if (Pm_WriteSysEx(stream, 0, bytes.data()) != pmNoError)
        {
            std::fprintf(stderr, "road: write %u failed\n", n);
            return 1;
        }
        Pt_Sleep(5);
    }
    Pm_Close(stream);
    return 0;
}

// A sequencer client of its own with one output port connected to `port`;
// nothing when the port is not there.
struct SeqSender
{
    snd_seq_t* seq = nullptr;
    int port = -1;

    ~SeqSender()
    {
        if (seq)
            snd_seq_close(seq);
    }

    bool Connect(const char* target)
    {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
            return false;
        snd_seq_set_client_name(seq, "Road cable");
        port = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC);
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* info;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&info);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq, client) >= 0)
        {
            snd_seq_port_info_set_client(info, snd_seq_client_info_get_client(client));
            snd_seq_port_info_set_port(info, -1);
            while (snd_seq_query_next_port(seq, info) >= 0)
            {
                if (std::string(snd_seq_port_info_get_name(info)) == target)
                    return port >= 0 &&
                           snd_seq_connect_to(seq, port, snd_seq_port_info_get_client(info),
                                              snd_seq_port_info_get_port(info)) >= 0;
            }
        }
        return false;
    }
};

// The alerts one after another, 16 bytes to an event, each event sent when
// a cable would have carried its bytes: 3125 bytes a second.
int SendAsACable(const wxString& port, unsigned count,
                 const std::function<Bytes(unsigned)>& alertOf = AlertNumber,
                 const std::function<void(unsigned)>& sent = nullptr)
{
    SeqSender sender;
    if (!sender.Connect(port.utf8_str()))
    {
        std::fprintf(stderr, "road: cannot connect to %s\n",
                     static_cast<const char*>(port.utf8_str()));
        return 2;
    }
    constexpr size_t kEventBytes = 16;
    constexpr double kBytesPerSecond = 3125.0;
    const PmTimestamp start = Pt_Time();
    size_t total = 0;
    for (unsigned n = 0; n < count; ++n)
    {
        Bytes bytes = alertOf(n);
        for (size_t at = 0; at < bytes.size(); at += kEventBytes)
        {
            const size_t length = std::min(kEventBytes, bytes.size() - at);
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            snd_seq_ev_set_source(&event, sender.port);
            snd_seq_ev_set_subs(&event);
            snd_seq_ev_set_direct(&event);
            snd_seq_ev_set_sysex(&event, length, bytes.data() + at);
            if (snd_seq_event_output_direct(sender.seq, &event) < 0)
            {
                std::fprintf(stderr, "road: write %u failed\n", n);
                return 1;
            }
            total += length;
            const PmTimestamp due = start + PmTimestamp(double(total) * 1000.0 / kBytesPerSecond);
            const PmTimestamp now = Pt_Time();
            if (due > now)
                Pt_Sleep(due - now);
        }
        if (sent)
            sent(n);
    }
    return 0;
}

// Numbered alerts that change nothing on screen (hides for an identity
// that is never shown), with one timed show for identity 1 in their midst.
// Prints when the timed show has gone out, in milliseconds of the
// system's monotonic clock (the one std::chrono::steady_clock reads).
int StreamAroundATimedShow(const wxString& port, unsigned count, unsigned timedAt)
{
    const auto alertOf = [timedAt](unsigned n) {
        if (n == timedAt)
            return Bytes{0xF0, 0x7D, 0x50, 0x4C, 0x01, 'F', 'R', 'T', 'i', 'm', 'e', 'd', 0xF7};
        Bytes bytes = AlertNumber(n);
        bytes[4] = 0x7F;
        bytes[5] = 'H';
        return bytes;
    };
    const auto sent = [timedAt](unsigned n) {
        if (n != timedAt)
            return;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("road: timed show sent at %lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        std::fflush(stdout);
    };
    return SendAsACable(port, count, alertOf, sent);
}

int Notes(const wxString& port)
{
    PortMidiStream* stream = OpenOutput(port);
    if (!stream)
        return 2;
    for (unsigned n = 0;; ++n)
    {
        Pm_WriteShort(stream, 0, Pm_Message(0x90, 0x30 + n % 24, 0x64));
        Pt_Sleep(10);
    }
}

// Bytes from a line of hex pairs separated by blanks.
Bytes FromHex(const std::string& line)
{
    Bytes bytes;
    for (size_t at = 0; at + 1 < line.size();)
    {
        if (line[at] == ' ')
        {
            ++at;
            continue;
        }
        bytes.push_back(static_cast<unsigned char>(std::stoul(line.substr(at, 2), nullptr, 16)));
        at += 2;
    }
    return bytes;
}

int Port(const char* name, const char* fifo)
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        return 2;
    snd_seq_set_client_name(seq, name);
    const int port =
        snd_seq_create_simple_port(seq, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    const int fd = open(fifo, O_RDWR);
    if (port < 0 || fd < 0)
        return 2;
    std::printf("road: port ready\n");
    std::fflush(stdout);
    std::string pending;
    char chunk[4096];
    for (;;)
    {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return 1;
        pending.append(chunk, size_t(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos)
        {
            Bytes bytes = FromHex(pending.substr(0, end));
            pending.erase(0, end + 1);
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            snd_seq_ev_set_source(&event, port);
            snd_seq_ev_set_subs(&event);
            snd_seq_ev_set_direct(&event);
            snd_seq_ev_set_sysex(&event, bytes.size(), bytes.data());
            snd_seq_event_output_direct(seq, &event);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: realmidi_road receive PORT COUNT [one-per-event] | send PORT "
                             "COUNT [cable] | stream PORT COUNT K | notes PORT | port NAME FIFO\n");
        return 2;
    }
    if (std::string(argv[1]) == "port" && argc > 3)
        return Port(argv[2], argv[3]);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxLog::SetLogLevel(wxLOG_Warning);
    const std::string role = argv[1];
    const wxString port = wxString::FromUTF8(argv[2]);
    const unsigned count = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : 0;
    if (role == "receive")
        return Receive(port, count, argc > 4 && std::string(argv[4]) == "one-per-event");
    if (role == "send")
        return argc > 4 && std::string(argv[4]) == "cable" ? SendAsACable(port, count)
                                                           : Send(port, count);
    if (role == "notes")
        return Notes(port);
    if (role == "stream" && argc > 4)
        return StreamAroundATimedShow(port, count, unsigned(std::strtoul(argv[4], nullptr, 10)));
    return 2;
}
