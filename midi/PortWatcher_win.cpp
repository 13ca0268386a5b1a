// Noticing MIDI ports come and go on Windows. The multimedia MIDI interface
// announces nothing to a program without a window of its own, but reading
// its device list is cheap and does not disturb PortMidi's: the list is
// read again every second and compared with the last.
#include "midi/PortWatcher.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <windows.h>
#include <mmsystem.h>

namespace
{

constexpr auto kReadEvery = std::chrono::seconds(1);

class WinmmPortWatcher : public PortWatcher
{
public:
    explicit WinmmPortWatcher(wxEvtHandler* owner) : m_owner(owner)
    {
        m_atStart = List();
        m_last = m_atStart;
        m_thread = std::thread([this] { Run(); });
    }

    ~WinmmPortWatcher() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    const WatchedPorts& PortsAtStart() const override { return m_atStart; }

    // Windows does not say what it dropped.
    std::function<long long()> InputLossCounter() const override
    {
        return [] { return -1LL; };
    }

    // Nothing else can hear a port PortMidi has open here (most drivers
    // let one program at a time open an input), so the listening thread
    // polls at its short interval.
    bool FollowInput(std::optional<long>) override { return false; }

private:
    // The ports in the order PortMidi numbers them (the mappers, then the
    // inputs, then the outputs), one entry for a name that is both an input
    // and an output. A port keeps its key while it is listed; two ports of
    // one name are told apart by their place among that name's.
    WatchedPorts List()
    {
        WatchedPorts ports;
        std::map<std::string, long> seen;
        std::map<std::string, int> occurrences;
        std::map<std::string, size_t> inputAt;
        auto add = [&](const std::string& name, bool input) {
            const std::string id =
                name + '\n' + std::to_string(occurrences[name + (input ? "i" : "o")]++);
            if (!input)
            {
                const auto both = inputAt.find(id);
                if (both != inputAt.end())
                {
                    ports[both->second].output = true;
                    return;
                }
            }
            const auto known = m_keys.find(id);
            const long key = known != m_keys.end() ? known->second : ++m_lastKey;
            seen[id] = key;
            if (input)
                inputAt[id] = ports.size();
            ports.push_back({key, name, input, !input});
        };
        MIDIINCAPSA in{};
        if (midiInGetDevCapsA(MIDI_MAPPER, &in, sizeof in) == MMSYSERR_NOERROR)
            add(in.szPname, true);
        MIDIOUTCAPSA out{};
        if (midiOutGetDevCapsA(MIDI_MAPPER, &out, sizeof out) == MMSYSERR_NOERROR)
            add(out.szPname, false);
        const UINT inputs = midiInGetNumDevs();
        for (UINT i = 0; i < inputs; ++i)
        {
            MIDIINCAPSA caps{};
            if (midiInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
                add(caps.szPname, true);
        }
        const UINT outputs = midiOutGetNumDevs();
        for (UINT i = 0; i < outputs; ++i)
        {
            MIDIOUTCAPSA caps{};
            if (midiOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
                add(caps.szPname, false);
        }
        m_keys.swap(seen);
        return ports;
    }

    static bool Same(const WatchedPorts& a, const WatchedPorts& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].key != b[i].key || a[i].input != b[i].input || a[i].output != b[i].output)
                return false;
        return true;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_wake.wait_for(lock, kReadEvery, [this] { return m_stop; }))
        {
            WatchedPorts now = List();
            if (Same(now, m_last))
                continue;
            m_last = now;
            wxThreadEvent event(wxEVT_PORTS_CHANGED);
            event.SetPayload(now);
            wxQueueEvent(m_owner, event.Clone());
        }
    }

    wxEvtHandler* m_owner;
    WatchedPorts m_atStart;
    WatchedPorts m_last;
    std::map<std::string, long> m_keys;
    long m_lastKey = 0;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<PortWatcher> StartPortWatcher(wxEvtHandler* owner, std::shared_ptr<wxMidiDoorbell>)
{
    return std::make_unique<WinmmPortWatcher>(owner);
}
