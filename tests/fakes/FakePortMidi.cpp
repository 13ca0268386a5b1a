// The PortMidi test double: PortMidi's C interface over in-memory devices,
// steered by a test (FakePortMidi.h) or by environment variables when the
// real program runs on it.
#include "FakePortMidi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <porttime.h>

#include "FakeMidiIo.h"

namespace
{

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;

// Number of bytes of a channel or system-common message with this status.
int MessageLength(uint8_t status)
{
    switch (status & 0xF0)
    {
        case 0xC0:
        case 0xD0: return 2;
        case 0xF0:
            if (status == 0xF1 || status == 0xF3)
                return 2;
            return status == 0xF2 ? 3 : 1;
        default: return 3;
    }
}

struct Entry
{
    PmEvent event;
    PmError error;  // pmNoError for an event
};

// Turns raw MIDI bytes into PortMidi events, as an input driver does.
struct DriverParser
{
    uint8_t running = 0;  // channel status for running status
    uint8_t msg[3] = {0, 0, 0};
    int have = 0;
    int need = 0;
    bool inSysEx = false;
    uint32_t word = 0;
    int wordBytes = 0;

    template <typename Emit>
    void Feed(uint8_t b, Emit emit)
    {
        if (b >= 0xF8)
        {
            emit(PmMessage(b));
            return;
        }
        if (inSysEx)
        {
            if (b < 0x80 || b == kSysExEnd)
            {
                word |= uint32_t(b) << (8 * wordBytes);
                ++wordBytes;
                if (wordBytes == 4 || b == kSysExEnd)
                {
                    emit(PmMessage(word));
                    word = 0;
                    wordBytes = 0;
                }
                if (b == kSysExEnd)
                    inSysEx = false;
                return;
            }
            // Another status byte cuts the message short.
            if (wordBytes > 0)
                emit(PmMessage(word));
            word = 0;
            wordBytes = 0;
            inSysEx = false;
        }
        if (b == kSysExStart)
        {
            inSysEx = true;
            word = kSysExStart;
            wordBytes = 1;
            running = 0;
            have = 0;
            return;
        }
        if (b == kSysExEnd)
            return;  // an EOX without a message
        if (b & 0x80)
        {
            running = b < 0xF0 ? b : 0;
            need = MessageLength(b);
            msg[0] = b;
            have = 1;
            if (need == 1)
            {
                emit(PmMessage(b));
                have = 0;
            }
            return;
        }
        if (have == 0)
        {
            if (!running)
                return;  // a data byte with no status to belong to
            msg[0] = running;
            need = MessageLength(running);
            have = 1;
        }
        msg[have++] = b;
        if (have == need)
        {
            emit(PmMessage(Pm_Message(msg[0], msg[1], need > 2 ? msg[2] : 0)));
            have = 0;
        }
    }
};

struct Device
{
    long portId = -1;   // the system port this device stands for
    bool gone = false;  // that port ended: the stream stays, input stops
    std::string name;
    std::string interf;
    PmDeviceInfo info{};
    std::deque<Entry> queue;
    DriverParser parser;
    fakepm::Output written;
    fakepm::DeviceState state;
};

// What the double keeps of one open stream. The input side is shaped like
// the real driver's: the device's queue is the sequencer, guarded by the
// state lock because a test thread fills it; `received` is the stream's own
// queue, which Pm_Poll and Pm_Read both fill from the sequencer and Pm_Read
// empties. Like PortMidi's, it has no lock: one thread at a time may use a
// stream. Every call also writes `calls` outside the lock, so that two
// threads using one stream without a lock of their own race in a way a
// thread sanitizer reports, and marks in `busy` that a call is inside, so
// that an overlap is seen without a sanitizer too.
struct Stream
{
    int device = -1;
    bool input = false;
    bool inFilteredSysEx = false;
    bool writingSysEx = false;

    std::deque<Entry> received;
    // How many entries `received` held when the last call on the stream
    // ended: what a test reads of the queue while another thread may be
    // using the stream.
    std::atomic<size_t> held{0};
    unsigned long calls = 0;
    std::atomic<bool> busy{false};
};

struct State
{
    std::mutex mutex;

    // Kept across Reset.
    bool timerStarted = false;
    std::chrono::steady_clock::time_point timerStart;
    std::vector<std::string> lifecycle;

    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Device>> retired;  // info pointers stay valid
    std::map<uintptr_t, Stream> streams;
    uintptr_t nextHandle = 0x1000;

    std::map<fakepm::Operation, PmError> failNext;
    std::optional<int> forcedPoll;
    std::string hostError;
    fakepm::Counts counts;
    std::atomic<int> overlaps{0};

    std::string inputPath;
    std::string outputPath;
    int inputFd = -1;
    // Bytes taken from the input FIFO while no input stream was open: they
    // go to the next stream that polls or reads, as they would have stayed
    // in the FIFO until then.
    std::vector<uint8_t> held;
    // Ports with a FIFO of their own (PALISAR_FAKE_MIDI_INPUT_PORTS), by
    // name: its path, its descriptor once opened, and what it held.
    struct PortInput
    {
        std::string path;
        int fd = -1;
        std::vector<uint8_t> held;
    };
    std::map<std::string, PortInput> portInputs;

    // The system's ports as they are now. `devices` is PortMidi's view of
    // them, taken when it starts (Pm_Initialize), as the real library reads
    // its list only then.
    struct Port
    {
        long id;
        std::string name;
        bool input;
        bool output;
    };
    std::vector<Port> ports;
    long lastPortId = 0;
    // What the port watcher's sequencer client has not read yet (through
    // the fake libasound): port starts and ends from the announce port,
    // and input from the ports it subscribed to; a byte in the pipe for
    // each.
    std::deque<fakepm::SeqEvent> seqEvents;
    int announcePipe[2] = {-1, -1};
    // Ports the watcher's client subscribed to, by id. A port that ends
    // takes its subscriptions with it, as the sequencer's do.
    std::set<long> subscribed;
    bool refuseSubscriptions = false;
    bool missingSequencer = false;
    std::string controlPath;
    int controlFd = -1;
    std::string controlLine;

    State() { LoadEnvironment(); }

    void LoadEnvironment()
    {
        const char* list = std::getenv("PALISAR_FAKE_MIDI_DEVICES");
        if (list)
        {
            std::string all = list;
            size_t start = 0;
            while (start <= all.size())
            {
                size_t end = all.find(';', start);
                if (end == std::string::npos)
                    end = all.size();
                const std::string entry = all.substr(start, end - start);
                if (entry.rfind("in:", 0) == 0)
                    Add(entry.substr(3), true, false);
                else if (entry.rfind("out:", 0) == 0)
                    Add(entry.substr(4), false, true);
                start = end + 1;
            }
        }
        const char* input = std::getenv("PALISAR_FAKE_MIDI_INPUT");
        inputPath = input ? input : "";
        if (const char* own = std::getenv("PALISAR_FAKE_MIDI_INPUT_PORTS"))
        {
            const std::string all = own;
            size_t start = 0;
            while (start < all.size())
            {
                size_t end = all.find(';', start);
                if (end == std::string::npos)
                    end = all.size();
                const std::string entry = all.substr(start, end - start);
                const size_t eq = entry.rfind('=');
                if (eq != std::string::npos)
                    portInputs[entry.substr(0, eq)].path = entry.substr(eq + 1);
                start = end + 1;
            }
        }
        const char* output = std::getenv("PALISAR_FAKE_MIDI_OUTPUT");
        outputPath = output ? output : "";
        const char* control = std::getenv("PALISAR_FAKE_MIDI_CONTROL");
        controlPath = control ? control : "";
        const char* refuse = std::getenv("PALISAR_FAKE_MIDI_NO_SUBSCRIBE");
        refuseSubscriptions = refuse && *refuse && std::string(refuse) != "0";
        const char* missing = std::getenv("PALISAR_FAKE_MIDI_NO_SEQUENCER");
        missingSequencer = missing && *missing && std::string(missing) != "0";
    }

    Device& NewDevice(const Port& port)
    {
        auto device = std::make_unique<Device>();
        device->portId = port.id;
        device->name = port.name;
        device->interf = "fake";
        device->info.structVersion = 200;
        device->info.interf = device->interf.c_str();
        device->info.name = device->name.c_str();
        device->info.input = port.input;
        device->info.output = port.output;
        devices.push_back(std::move(device));
        return *devices.back();
    }

    void PutSeqEvent(int type, long id, int status)
    {
        seqEvents.push_back({type, id, status});
        if (announcePipe[1] < 0 && !fakeio::OpenWakePipe(announcePipe))
            return;
        fakeio::Ring(announcePipe[1]);
    }

    void Announce(int type, long id) { PutSeqEvent(type, id, 0); }

    // An event from a port reached the sequencer: subscribers get a copy.
    void Delivered(const Device& device, const Entry& entry)
    {
        if (!subscribed.count(device.portId))
            return;
        PutSeqEvent(fakepm::kPortInput, device.portId,
                    entry.error == pmNoError ? int(entry.event.message & 0xFF) : 0);
    }

    void Queue(Device& device, const Entry& entry)
    {
        device.queue.push_back(entry);
        Delivered(device, entry);
    }

    void Plug(const std::string& name, bool input, bool output)
    {
        ports.push_back({++lastPortId, name, input, output});
        Announce(fakepm::kPortStart, lastPortId);
    }

    bool Unplug(const std::string& name)
    {
        auto port =
            std::find_if(ports.begin(), ports.end(), [&](const Port& p) { return p.name == name; });
        if (port == ports.end())
            return false;
        const long id = port->id;
        ports.erase(port);
        for (auto& device : devices)
        {
            if (device->portId == id)
            {
                device->gone = true;
                device->queue.clear();
            }
        }
        subscribed.erase(id);
        Announce(fakepm::kPortExit, id);
        return true;
    }

    // PortMidi starting again: its device list becomes the ports of now.
    // Streams do not survive it; their handles answer pmBadPtr.
    void Snapshot()
    {
        for (auto& device : devices)
            retired.push_back(std::move(device));
        devices.clear();
        streams.clear();
        for (const Port& port : ports)
            NewDevice(port);
    }

    // Applies the lines the test wrote to the control FIFO:
    // "plug in:NAME", "plug out:NAME", "unplug NAME".
    void PumpControl()
    {
        if (controlFd < 0 && !controlPath.empty())
            controlFd = fakeio::OpenFifo(controlPath);
        if (controlFd < 0)
            return;
        std::vector<uint8_t> bytes;
        fakeio::ReadFifo(controlFd, bytes);
        controlLine.append(bytes.begin(), bytes.end());
        size_t end;
        while ((end = controlLine.find('\n')) != std::string::npos)
        {
            const std::string line = controlLine.substr(0, end);
            controlLine.erase(0, end + 1);
            if (line.rfind("plug in:", 0) == 0)
                Plug(line.substr(8), true, false);
            else if (line.rfind("plug out:", 0) == 0)
                Plug(line.substr(9), false, true);
            else if (line.rfind("unplug ", 0) == 0)
                Unplug(line.substr(7));
        }
    }

    // A port that has been there since before PortMidi started.
    int Add(const std::string& name, bool input, bool output)
    {
        ports.push_back({++lastPortId, name, input, output});
        NewDevice(ports.back());
        return int(devices.size()) - 1;
    }

    Device* DeviceAt(int id)
    {
        return id >= 0 && id < int(devices.size()) ? devices[size_t(id)].get() : nullptr;
    }

    Stream* Find(PortMidiStream* handle)
    {
        auto it = streams.find(reinterpret_cast<uintptr_t>(handle));
        return it == streams.end() ? nullptr : &it->second;
    }

    std::optional<PmError> TakeFailure(fakepm::Operation op)
    {
        auto it = failNext.find(op);
        if (it == failNext.end())
            return std::nullopt;
        PmError error = it->second;
        failNext.erase(it);
        return error;
    }

    PmTimestamp Now() const
    {
        if (!timerStarted)
            return 0;
        return PmTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - timerStart)
                               .count());
    }

    void Feed(Device& device, uint8_t b)
    {
        const PmTimestamp now = Now();
        device.parser.Feed(b, [&](PmMessage word) { Queue(device, {{word, now}, pmNoError}); });
    }

    // Reads what the FIFO holds into every open input stream's queue, but
    // for ports with a FIFO of their own, which get what that one holds.
    // The program's watcher does it too, standing in for the sequencer,
    // which takes input as it comes whoever reads it.
    void PumpInput()
    {
        PumpFifo(inputFd, held, nullptr);
        for (auto& [name, input] : portInputs)
        {
            if (input.fd < 0)
                input.fd = fakeio::OpenFifo(input.path);
            PumpFifo(input.fd, input.held, &name);
        }
    }

    void PumpFifo(int fd, std::vector<uint8_t>& waiting, const std::string* only)
    {
        if (fd < 0)
            return;
        fakeio::ReadFifo(fd, waiting);
        if (waiting.empty())
            return;
        bool fed = false;
        for (auto& [handle, stream] : streams)
        {
            (void)handle;
            if (!stream.input)
                continue;
            Device& device = *devices[size_t(stream.device)];
            if (device.gone)
                continue;
            if (only ? device.name != *only : portInputs.count(device.name) > 0)
                continue;
            for (uint8_t b : waiting)
                Feed(device, b);
            fed = true;
        }
        if (fed)
            waiting.clear();
    }

    // Whether the stream's filter or channel mask drops this event. Keeps
    // track of a filtered SysEx, whose later words are dropped as well.
    static bool Drops(Stream& stream, const fakepm::DeviceState& state, PmMessage message)
    {
        const uint32_t word = uint32_t(message);
        const uint8_t status = uint8_t(word & 0xFF);
        auto holdsEnd = [word] {
            for (int i = 0; i < 4; ++i)
                if (((word >> (8 * i)) & 0xFF) == kSysExEnd)
                    return true;
            return false;
        };
        if (status >= 0xF8)
            return (state.filter & (1 << (status - 0xF0))) != 0;
        if (stream.inFilteredSysEx)
        {
            if (status < 0x80 || status == kSysExEnd)
            {
                if (holdsEnd())
                    stream.inFilteredSysEx = false;
                return true;
            }
            stream.inFilteredSysEx = false;
        }
        if (!(status & 0x80))
            return false;
        const int bit = status >= 0xF0 ? status - 0xF0 : 0x10 + (status >> 4);
        if (state.filter & (1 << bit))
        {
            if (status == kSysExStart && !holdsEnd())
                stream.inFilteredSysEx = true;
            return true;
        }
        return status < 0xF0 && !(state.channelMask & (1 << (status & 0x0F)));
    }

    // Takes what the sequencer holds for this stream's device, for the
    // caller to move into the stream's own queue outside the lock.
    std::vector<Entry> TakeArrived(Stream& stream)
    {
        PumpInput();
        Device& device = *devices[size_t(stream.device)];
        std::vector<Entry> arrived(device.queue.begin(), device.queue.end());
        device.queue.clear();
        return arrived;
    }

    void AppendOutput(const std::vector<uint8_t>& bytes)
    {
        if (outputPath.empty() || bytes.empty())
            return;
        fakeio::AppendToFile(outputPath, bytes);
    }

    // Raw bytes of an event written to an output stream.
    static void EventBytes(Stream& stream, PmMessage message, std::vector<uint8_t>& out)
    {
        const uint32_t word = uint32_t(message);
        const uint8_t status = uint8_t(word & 0xFF);
        if (status == kSysExStart ||
            (stream.writingSysEx && (status < 0x80 || status == kSysExEnd)))
        {
            stream.writingSysEx = true;
            for (int i = 0; i < 4; ++i)
            {
                const uint8_t b = uint8_t((word >> (8 * i)) & 0xFF);
                out.push_back(b);
                if (b == kSysExEnd)
                {
                    stream.writingSysEx = false;
                    break;
                }
            }
            return;
        }
        if (status < 0xF8)
            stream.writingSysEx = false;
        const int length = MessageLength(status);
        for (int i = 0; i < length; ++i)
            out.push_back(uint8_t((word >> (8 * i)) & 0xFF));
    }

    void Clear()
    {
        for (auto& device : devices)
            retired.push_back(std::move(device));
        devices.clear();
        streams.clear();
        failNext.clear();
        forcedPoll.reset();
        hostError.clear();
        counts = fakepm::Counts();
        overlaps = 0;
        ports.clear();
        seqEvents.clear();
        subscribed.clear();
        held.clear();
        if (announcePipe[0] >= 0)
            fakeio::TakeAllRings(announcePipe[0]);
        fakeio::CloseFifo(inputFd);
        inputFd = -1;
        for (auto& [name, input] : portInputs)
        {
            fakeio::CloseFifo(input.fd);
            input.fd = -1;
            input.held.clear();
        }
    }

    PmError Open(PortMidiStream** stream, PmDeviceID id, int32_t bufferSize, int32_t latency,
                 bool input)
    {
        if (!stream)
            return pmBadPtr;
        *stream = nullptr;
        ++counts.opens;
        if (auto failure = TakeFailure(fakepm::Operation::Open))
            return *failure;
        Device* device = DeviceAt(id);
        if (!device || (input ? !device->info.input : !device->info.output) || device->info.opened)
            return pmInvalidDeviceId;
        // PortMidi still lists a port that has ended; connecting to it fails.
        if (device->gone)
            return pmHostError;
        device->info.opened = true;
        device->state = fakepm::DeviceState();
        device->state.open = true;
        device->state.bufferSize = bufferSize;
        device->state.latency = latency;
        device->parser = DriverParser();
        const uintptr_t handle = nextHandle++;
        Stream& s = streams[handle];
        s.device = id;
        s.input = input;
        *stream = reinterpret_cast<PortMidiStream*>(handle);
        if (input && inputFd < 0 && !inputPath.empty())
            inputFd = fakeio::OpenFifo(inputPath);
        return pmNoError;
    }

    PmError Write(PortMidiStream* handle, const PmEvent* events, int32_t length)
    {
        ++counts.writes;
        Stream* stream = Find(handle);
        if (!stream || stream->input)
            return pmBadPtr;
        if (auto failure = TakeFailure(fakepm::Operation::Write))
            return *failure;
        if (!events && length > 0)
            return pmBadPtr;
        Device& device = *devices[size_t(stream->device)];
        std::vector<uint8_t> raw;
        for (int32_t i = 0; i < length; ++i)
        {
            device.written.events.push_back(events[i]);
            EventBytes(*stream, events[i].message, raw);
        }
        AppendOutput(raw);
        return pmNoError;
    }
};

State& TheState()
{
    // Built on first use, which may come from static initialisation, and
    // never destroyed: the real library's state lives as long as the
    // process, and the program's MIDI port helper closes its streams during
    // static destruction, whenever the MIDI layer was first started.
    static State* state = new State;
    return *state;
}

using Lock = std::lock_guard<std::mutex>;

}  // namespace

// ---------------------------------------------------------------------------
// Control interface

namespace fakepm
{

void Reset()
{
    State& s = TheState();
    Lock lock(s.mutex);
    s.Clear();
    s.LoadEnvironment();
}

int AddDevice(const std::string& name, bool input, bool output)
{
    State& s = TheState();
    Lock lock(s.mutex);
    return s.Add(name, input, output);
}

void PlugDevice(const std::string& name, bool input, bool output)
{
    State& s = TheState();
    Lock lock(s.mutex);
    s.Plug(name, input, output);
}

bool UnplugDevice(const std::string& name)
{
    State& s = TheState();
    Lock lock(s.mutex);
    return s.Unplug(name);
}

void PushEvent(int deviceId, uint32_t word, PmTimestamp timestamp)
{
    State& s = TheState();
    Lock lock(s.mutex);
    if (Device* device = s.DeviceAt(deviceId))
        s.Queue(*device, {{PmMessage(word), timestamp}, pmNoError});
}

void PushSysEx(int deviceId, const std::vector<uint8_t>& bytes, PmTimestamp timestamp)
{
    State& s = TheState();
    Lock lock(s.mutex);
    Device* device = s.DeviceAt(deviceId);
    if (!device)
        return;
    for (size_t i = 0; i < bytes.size(); i += 4)
    {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
            word |= uint32_t(bytes[i + k]) << (8 * k);
        s.Queue(*device, {{PmMessage(word), timestamp}, pmNoError});
    }
}

void PushBytes(int deviceId, const std::vector<uint8_t>& bytes)
{
    State& s = TheState();
    Lock lock(s.mutex);
    if (Device* device = s.DeviceAt(deviceId))
        for (uint8_t b : bytes)
            s.Feed(*device, b);
}

void PushError(int deviceId, PmError error)
{
    State& s = TheState();
    Lock lock(s.mutex);
    if (Device* device = s.DeviceAt(deviceId))
        s.Queue(*device, {{0, 0}, error});
}

void FailNext(Operation op, PmError error)
{
    State& s = TheState();
    Lock lock(s.mutex);
    s.failNext[op] = error;
}

void ForcePollResult(int result)
{
    State& s = TheState();
    Lock lock(s.mutex);
    s.forcedPoll = result;
}

void ClearPollResult()
{
    State& s = TheState();
    Lock lock(s.mutex);
    s.forcedPoll.reset();
}

void RefuseSubscriptions(bool refuse)
{
    State& s = TheState();
    Lock lock(s.mutex);
    s.refuseSubscriptions = refuse;
}

void MissingSequencer(bool missing)
{
    State& s = TheState();
    Lock lock(s.mutex);
    s.missingSequencer = missing;
}

std::vector<std::string> SubscribedPorts()
{
    State& s = TheState();
    Lock lock(s.mutex);
    std::vector<std::string> names;
    for (const State::Port& port : s.ports)
        if (s.subscribed.count(port.id))
            names.push_back(port.name);
    return names;
}

void OverflowSeqQueue(const std::vector<std::string>& ended,
                      const std::vector<std::string>& started)
{
    State& s = TheState();
    Lock lock(s.mutex);
    for (const std::string& name : ended)
        s.Unplug(name);
    for (const std::string& name : started)
        s.Plug(name, true, false);
    s.seqEvents.clear();
    if (s.announcePipe[0] >= 0)
        fakeio::TakeAllRings(s.announcePipe[0]);
    s.PutSeqEvent(kQueueOverflow, 0, 0);
}

void SetHostError(const std::string& text)
{
    State& s = TheState();
    Lock lock(s.mutex);
    s.hostError = text;
}

Output Written(int deviceId)
{
    State& s = TheState();
    Lock lock(s.mutex);
    Device* device = s.DeviceAt(deviceId);
    return device ? device->written : Output();
}

DeviceState StateOf(int deviceId)
{
    State& s = TheState();
    Lock lock(s.mutex);
    Device* device = s.DeviceAt(deviceId);
    if (!device)
        return DeviceState();
    DeviceState state = device->state;
    state.queued = device->queue.size();
    // The stream's own queue has no lock and may be in use by a listening
    // thread while a test waits for it to empty: its size as the last call
    // left it.
    for (const auto& [handle, stream] : s.streams)
    {
        (void)handle;
        if (stream.input && stream.device == deviceId)
        {
            state.received += stream.held;
            state.queued += stream.held;
        }
    }
    return state;
}

Counts CallCounts()
{
    State& s = TheState();
    Lock lock(s.mutex);
    Counts counts = s.counts;
    counts.overlaps = s.overlaps.load();
    return counts;
}

std::vector<std::string> LifecycleCalls()
{
    State& s = TheState();
    Lock lock(s.mutex);
    return s.lifecycle;
}

}  // namespace fakepm

// ---------------------------------------------------------------------------
// The sequencer's side, for the fake libasound

extern "C"
{
    int fakepm_seq_port_count(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        s.PumpControl();
        return int(s.ports.size());
    }

    int fakepm_seq_port_at(int index, long* id, char* name, int nameSize, int* input, int* output)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        if (index < 0 || size_t(index) >= s.ports.size() || nameSize <= 0)
            return 0;
        const State::Port& port = s.ports[size_t(index)];
        *id = port.id;
        std::snprintf(name, size_t(nameSize), "%s", port.name.c_str());
        *input = port.input ? 1 : 0;
        *output = port.output ? 1 : 0;
        return 1;
    }

    int fakepm_seq_poll_fds(int* fds, int space)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        if (s.announcePipe[0] < 0 && !fakeio::OpenWakePipe(s.announcePipe))
            return 0;
        int count = 0;
        if (count < space)
            fds[count++] = s.announcePipe[0];
        s.PumpControl();
        if (s.controlFd >= 0 && count < space)
            fds[count++] = s.controlFd;
        // Input written to the FIFO reaches the sequencer, and the ports
        // the watcher subscribed to, when the watcher wakes for it: without
        // the watcher's subscriptions nothing has to, and the FIFO is read
        // by PortMidi's poll alone, as it always was.
        if (!s.refuseSubscriptions && !s.inputPath.empty() && count < space)
        {
            if (s.inputFd < 0)
                s.inputFd = fakeio::OpenFifo(s.inputPath);
            if (s.inputFd >= 0)
                fds[count++] = s.inputFd;
        }
        return count;
    }

    int fakepm_seq_next_event(int* type, long* id, int* status)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        s.PumpControl();
        s.PumpInput();
        if (s.seqEvents.empty())
            return 0;
        fakeio::TakeRing(s.announcePipe[0]);
        *type = s.seqEvents.front().type;
        *id = s.seqEvents.front().port;
        *status = s.seqEvents.front().status;
        s.seqEvents.pop_front();
        return 1;
    }

    int fakepm_seq_subscribed(long id)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.subscribed.count(id) ? 1 : 0;
    }

    int fakepm_seq_missing(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.missingSequencer ? 1 : 0;
    }

    int fakepm_seq_subscribe(long id, int subscribe)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        const bool exists = std::any_of(s.ports.begin(), s.ports.end(),
                                        [&](const State::Port& port) { return port.id == id; });
        if (!subscribe)
            return s.subscribed.erase(id) ? 0 : -ENOENT;
        if (!exists)
            return -ENOENT;
        if (s.refuseSubscriptions)
            return -EPERM;
        s.subscribed.insert(id);
        return 0;
    }

}  // extern "C"

// ---------------------------------------------------------------------------
// PortMidi

extern "C"
{
    PmError Pm_Initialize(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        s.lifecycle.push_back("Pm_Initialize");
        if (const char* starts = std::getenv("PALISAR_FAKE_MIDI_STARTS"))
            if (FILE* file = std::fopen(starts, "a"))
            {
                std::fputs("Pm_Initialize\n", file);
                std::fclose(file);
            }
        s.Snapshot();
        return pmNoError;
    }

    PmError Pm_Terminate(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        s.lifecycle.push_back("Pm_Terminate");
        return pmNoError;
    }

    int Pm_HasHostError(PortMidiStream*)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.hostError.empty() ? 0 : 1;
    }

    const char* Pm_GetErrorText(PmError errnum)
    {
        switch (errnum)
        {
            case pmNoError: return "fake: no error";
            case pmGotData: return "fake: data available";
            case pmHostError: return "fake: host error";
            case pmInvalidDeviceId: return "fake: invalid device id";
            case pmInsufficientMemory: return "fake: insufficient memory";
            case pmBufferTooSmall: return "fake: buffer too small";
            case pmBufferOverflow: return "fake: buffer overflow";
            case pmBadPtr: return "fake: bad stream";
            case pmBadData: return "fake: bad data";
            case pmInternalError: return "fake: internal error";
            case pmBufferMaxSize: return "fake: buffer at maximum size";
        }
        return "fake: unknown error";
    }

    void Pm_GetHostErrorText(char* msg, unsigned int len)
    {
        if (!msg || len == 0)
            return;
        State& s = TheState();
        Lock lock(s.mutex);
        const size_t n = std::min<size_t>(s.hostError.size(), len - 1);
        std::memcpy(msg, s.hostError.data(), n);
        msg[n] = '\0';
        s.hostError.clear();
    }

    int Pm_CountDevices(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return int(s.devices.size());
    }

    PmDeviceID Pm_GetDefaultInputDeviceID(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        for (size_t i = 0; i < s.devices.size(); ++i)
            if (s.devices[i]->info.input)
                return PmDeviceID(i);
        return pmNoDevice;
    }

    PmDeviceID Pm_GetDefaultOutputDeviceID(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        for (size_t i = 0; i < s.devices.size(); ++i)
            if (s.devices[i]->info.output)
                return PmDeviceID(i);
        return pmNoDevice;
    }

    const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        Device* device = s.DeviceAt(id);
        return device ? &device->info : nullptr;
    }

    PmError Pm_OpenInput(PortMidiStream** stream, PmDeviceID inputDevice, void*, int32_t bufferSize,
                         PmTimeProcPtr, void*)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.Open(stream, inputDevice, bufferSize, 0, true);
    }

    PmError Pm_OpenOutput(PortMidiStream** stream, PmDeviceID outputDevice, void*,
                          int32_t bufferSize, PmTimeProcPtr, void*, int32_t latency)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.Open(stream, outputDevice, bufferSize, latency, false);
    }

    PmError Pm_SetFilter(PortMidiStream* handle, int32_t filters)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        Stream* stream = s.Find(handle);
        if (!stream)
            return pmBadPtr;
        if (auto failure = s.TakeFailure(fakepm::Operation::Filter))
            return *failure;
        s.devices[size_t(stream->device)]->state.filter = filters;
        return pmNoError;
    }

    PmError Pm_SetChannelMask(PortMidiStream* handle, int mask)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        Stream* stream = s.Find(handle);
        if (!stream)
            return pmBadPtr;
        s.devices[size_t(stream->device)]->state.channelMask = mask;
        return pmNoError;
    }

    PmError Pm_Abort(PortMidiStream* handle)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.Find(handle) ? pmNoError : pmBadPtr;
    }

    PmError Pm_Close(PortMidiStream* handle)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        ++s.counts.closes;
        Stream* stream = s.Find(handle);
        if (!stream)
            return pmBadPtr;
        if (auto failure = s.TakeFailure(fakepm::Operation::Close))
            return *failure;
        Device& device = *s.devices[size_t(stream->device)];
        device.info.opened = false;
        device.state.open = false;
        device.queue.clear();
        s.streams.erase(reinterpret_cast<uintptr_t>(handle));
        return pmNoError;
    }

    PmError Pm_Synchronize(PortMidiStream* handle)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.Find(handle) ? pmNoError : pmBadPtr;
    }

}  // extern "C"

namespace
{

// One call on a stream, for the part of it done outside the state lock.
class StreamCall
{
public:
    // Plain loads and stores, not read-modify-write: this runs on every
    // poll and read, and an overlap needs to be seen only now and then to
    // fail a test, which runs thousands of calls.
    StreamCall(State& state, Stream& stream) : m_stream(stream)
    {
        if (m_stream.busy.load(std::memory_order_relaxed))
            state.overlaps.store(state.overlaps.load(std::memory_order_relaxed) + 1,
                                 std::memory_order_relaxed);
        m_stream.busy.store(true, std::memory_order_relaxed);
        ++m_stream.calls;
    }
    ~StreamCall() { m_stream.busy.store(false, std::memory_order_relaxed); }
    StreamCall(const StreamCall&) = delete;
    StreamCall& operator=(const StreamCall&) = delete;

private:
    Stream& m_stream;
};

// Moves what arrived into the stream's own queue, dropping what its filter
// and channel mask drop, as the driver does on arrival.
void Receive(Stream& stream, const fakepm::DeviceState& state, const std::vector<Entry>& arrived)
{
    for (const Entry& entry : arrived)
    {
        if (entry.error == pmNoError && State::Drops(stream, state, entry.event.message))
            continue;
        stream.received.push_back(entry);
    }
}

}  // namespace

extern "C"
{
    int Pm_Read(PortMidiStream* handle, PmEvent* buffer, int32_t length)
    {
        State& s = TheState();
        Stream* stream = nullptr;
        std::vector<Entry> arrived;
        fakepm::DeviceState state;
        {
            Lock lock(s.mutex);
            ++s.counts.reads;
            stream = s.Find(handle);
            if (!stream || !stream->input || !buffer)
                return pmBadPtr;
            if (auto failure = s.TakeFailure(fakepm::Operation::Read))
                return *failure;
            arrived = s.TakeArrived(*stream);
            state = s.devices[size_t(stream->device)]->state;
        }

        int count = 0;
        {
            StreamCall call(s, *stream);
            Receive(*stream, state, arrived);
            while (count < length && !stream->received.empty())
            {
                const Entry front = stream->received.front();
                if (front.error != pmNoError)
                {
                    if (count > 0)
                        break;
                    stream->received.pop_front();
                    stream->held = stream->received.size();
                    return front.error;
                }
                buffer[count++] = front.event;
                stream->received.pop_front();
            }
            stream->held = stream->received.size();
        }
        if (count == 0)
        {
            Lock lock(s.mutex);
            ++s.counts.emptyReads;
        }
        return count;
    }

    PmError Pm_Poll(PortMidiStream* handle)
    {
        State& s = TheState();
        Stream* stream = nullptr;
        std::vector<Entry> arrived;
        fakepm::DeviceState state;
        {
            Lock lock(s.mutex);
            ++s.counts.polls;
            int result = pmBadPtr;
            stream = s.Find(handle);
            if (auto failure = s.TakeFailure(fakepm::Operation::Poll))
                result = *failure;
            else if (s.forcedPoll)
                result = *s.forcedPoll;
            else if (stream && stream->input)
                result = pmNoError;
            if (result != pmNoError)
            {
                ++s.counts.pollsPending;
                return PmError(result);
            }
            arrived = s.TakeArrived(*stream);
            state = s.devices[size_t(stream->device)]->state;
        }

        // Like the ALSA driver's, the poll is no mere look: it moves what the
        // sequencer holds into the stream's queue.
        int result = pmNoData;
        {
            StreamCall call(s, *stream);
            Receive(*stream, state, arrived);
            if (!stream->received.empty())
                result = stream->received.front().error != pmNoError
                             ? stream->received.front().error
                             : pmGotData;
            stream->held = stream->received.size();
        }
        if (result != pmNoData)
        {
            Lock lock(s.mutex);
            ++s.counts.pollsPending;
        }
        return PmError(result);
    }

    PmError Pm_Write(PortMidiStream* handle, PmEvent* buffer, int32_t length)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.Write(handle, buffer, length);
    }

    PmError Pm_WriteShort(PortMidiStream* handle, PmTimestamp when, int32_t msg)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        PmEvent event = {msg, when};
        return s.Write(handle, &event, 1);
    }

    PmError Pm_WriteSysEx(PortMidiStream* handle, PmTimestamp when, unsigned char* msg)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        ++s.counts.writes;
        Stream* stream = s.Find(handle);
        if (!stream || stream->input || !msg)
            return pmBadPtr;
        if (auto failure = s.TakeFailure(fakepm::Operation::Write))
            return *failure;
        // PortMidi reads up to the F7; so does the double, within reason.
        fakepm::SysExWrite write{when, {}};
        for (size_t i = 0;; ++i)
        {
            if (i >= (1u << 20))
                return pmBadData;
            write.bytes.push_back(msg[i]);
            if (msg[i] == kSysExEnd)
                break;
        }
        s.AppendOutput(write.bytes);
        s.devices[size_t(stream->device)]->written.sysex.push_back(std::move(write));
        return pmNoError;
    }

    // ---------------------------------------------------------------------------
    // PortTime. libporttime.so.0 forwards to the fakepm_pt_* functions, so both
    // libraries share one clock. A callback given to Pt_Start is not called.

    PtError fakepm_pt_start(int resolution, PtCallback* callback, void* userData)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        s.lifecycle.push_back("Pt_Start(" + std::to_string(resolution) + ", " +
                              (callback ? "callback" : "null") + ", " +
                              (userData ? "userData" : "null") + ")");
        if (s.timerStarted)
            return ptAlreadyStarted;
        s.timerStarted = true;
        s.timerStart = std::chrono::steady_clock::now();
        return ptNoError;
    }

    PtError fakepm_pt_stop(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        s.lifecycle.push_back("Pt_Stop");
        if (!s.timerStarted)
            return ptAlreadyStopped;
        s.timerStarted = false;
        return ptNoError;
    }

    int fakepm_pt_started(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.timerStarted ? 1 : 0;
    }

    PtTimestamp fakepm_pt_time(void)
    {
        State& s = TheState();
        Lock lock(s.mutex);
        return s.Now();
    }

    void fakepm_pt_sleep(int32_t duration)
    {
        if (duration > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(duration));
    }

    PtError Pt_Start(int resolution, PtCallback* callback, void* userData)
    {
        return fakepm_pt_start(resolution, callback, userData);
    }

    PtError Pt_Stop(void)
    {
        return fakepm_pt_stop();
    }
    int Pt_Started(void)
    {
        return fakepm_pt_started();
    }
    PtTimestamp Pt_Time(void)
    {
        return fakepm_pt_time();
    }
    void Pt_Sleep(int32_t duration)
    {
        fakepm_pt_sleep(duration);
    }

}  // extern "C"
