// The MIDI device layer: an object layer over PortMidi.
//
// One process-wide context starts PortTime and PortMidi; device objects wrap
// PortMidi input and output streams; message objects carry short messages
// and whole System-Exclusive messages. Every operation returns or reports a
// wxMidiResult: 0 for success, PortMidi's own error numbers unchanged, and
// the layer's own codes from -10100 to -10095. Nothing here throws or logs;
// an input device locks each call on its stream and the queue between
// its listening thread and its reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <portmidi.h>
#include <porttime.h>
#include <wx/defs.h>
#include <wx/event.h>
#include <wx/string.h>

class wxThread;
class wxMidiDoorbell;

typedef int32_t wxMidiResult;

// PortMidi's error numbers, passed through unchanged.
constexpr wxMidiResult wxMIDI_OK = 0;
constexpr wxMidiResult wxMIDI_ERR_HOST = -10000;
constexpr wxMidiResult wxMIDI_ERR_INVALID_DEVICE_ID = -9999;
constexpr wxMidiResult wxMIDI_ERR_NO_MEMORY = -9998;
constexpr wxMidiResult wxMIDI_ERR_BUFFER_TOO_SMALL = -9997;
constexpr wxMidiResult wxMIDI_ERR_BUFFER_OVERFLOW = -9996;
constexpr wxMidiResult wxMIDI_ERR_BAD_POINTER = -9995;
constexpr wxMidiResult wxMIDI_ERR_BAD_DATA = -9994;
constexpr wxMidiResult wxMIDI_ERR_INTERNAL = -9993;
constexpr wxMidiResult wxMIDI_ERR_BUFFER_MAX_SIZE = -9992;
// The layer's own codes.
constexpr wxMidiResult wxMIDI_ERR_ALREADY_LISTENING = -10100;
constexpr wxMidiResult wxMIDI_ERR_THREAD_CREATE = -10099;
constexpr wxMidiResult wxMIDI_ERR_THREAD_RUN = -10098;
constexpr wxMidiResult wxMIDI_ERR_SYSEX_START = -10097;
constexpr wxMidiResult wxMIDI_ERR_NO_DATA = -10096;
constexpr wxMidiResult wxMIDI_ERR_SYSEX_TIMEOUT = -10095;

enum wxMidiMessageKind
{
    wxMIDI_KIND_NONE = 0,
    wxMIDI_KIND_SHORT = 1,
    wxMIDI_KIND_SYSEX = 2
};

// The event the listening thread posts when input is pending: a
// wxCommandEvent with id 0 and no data. Allocated with wxNewEventType
// during static initialisation.
wxDECLARE_EVENT(wxEVT_MIDI_PENDING, wxCommandEvent);

// ---------------------------------------------------------------------------
// Messages. Heap objects; whoever receives one from Read deletes it through
// the base class.

class wxMidiMessage
{
public:
    virtual ~wxMidiMessage() = default;

    virtual void SetTimestamp(PmTimestamp timestamp) = 0;
    virtual PmTimestamp GetTimestamp() const = 0;
    virtual wxByte GetStatus() const = 0;

    wxMidiMessageKind GetKind() const { return m_kind; }

protected:
    explicit wxMidiMessage(wxMidiMessageKind kind = wxMIDI_KIND_NONE) : m_kind(kind) {}

private:
    wxMidiMessageKind m_kind;
};

// A channel or system message packed as PortMidi does: status in bits 0-7,
// first data byte in bits 8-15, second in bits 16-23.
class wxMidiShortMessage : public wxMidiMessage
{
public:
    wxMidiShortMessage(wxByte status, wxByte data1, wxByte data2);
    // Takes an event as PortMidi delivered it; bits 24-31 are dropped.
    explicit wxMidiShortMessage(const PmEvent& event);

    void SetTimestamp(PmTimestamp timestamp) override { m_event.timestamp = timestamp; }
    PmTimestamp GetTimestamp() const override { return m_event.timestamp; }
    wxByte GetStatus() const override { return wxByte(Pm_MessageStatus(m_event.message)); }

    wxByte GetData1() const { return wxByte(Pm_MessageData1(m_event.message)); }
    wxByte GetData2() const { return wxByte(Pm_MessageData2(m_event.message)); }
    PmEvent GetEvent() const { return m_event; }

private:
    PmEvent m_event;
};

// A whole System-Exclusive message, from F0 up to and including its last
// byte (normally F7).
class wxMidiSysExMessage : public wxMidiMessage
{
public:
    // An empty message: no bytes, length 0.
    wxMidiSysExMessage();
    // Copies `bytes` from the F0 through the first F7, looking no further
    // than `length` bytes. Sets GetError() and keeps no bytes when the
    // array does not start with F0 (wxMIDI_ERR_SYSEX_START), holds no F7
    // within `length` (wxMIDI_ERR_BAD_DATA) or is null
    // (wxMIDI_ERR_BAD_POINTER).
    wxMidiSysExMessage(const wxByte* bytes, int length, PmTimestamp timestamp);
    ~wxMidiSysExMessage() override;

    wxMidiSysExMessage(const wxMidiSysExMessage&) = delete;
    wxMidiSysExMessage& operator=(const wxMidiSysExMessage&) = delete;

    void SetTimestamp(PmTimestamp timestamp) override { m_timestamp = timestamp; }
    PmTimestamp GetTimestamp() const override { return m_timestamp; }
    // The first byte; 0 for a message that holds no bytes.
    wxByte GetStatus() const override;

    wxByte* GetBytes() const { return m_bytes; }
    int GetLength() const { return m_length; }
    wxMidiResult GetError() const { return m_error; }

private:
    friend class wxMidiInDevice;
    // Takes ownership of a buffer assembled by wxMidiInDevice::Read.
    void Adopt(wxByte* bytes, int length);

    wxByte* m_bytes;
    PmTimestamp m_timestamp;
    wxMidiResult m_error;
    int m_length;
};

// ---------------------------------------------------------------------------

// The process-wide MIDI context. The first GetInstance starts PortTime with
// a 1 ms resolution and then PortMidi; neither is ever shut down by the
// system, since streams may still be closed during static destruction.
class wxMidiContext
{
public:
    static wxMidiContext* GetInstance();

    int CountDevices();
    wxString GetErrorText(wxMidiResult errnum);
    // The pending host error's text, empty when there is none.
    wxString GetHostErrorText();
    // Milliseconds since PortTime was started.
    int GetTime();
    wxMidiResult Terminate();
    // Stops and starts PortMidi (not PortTime), so that it reads the
    // system's device list anew. Every stream must be closed first, and
    // device objects made before must not be used after it.
    wxMidiResult Restart();

private:
    wxMidiContext() = default;
};

// A PortMidi device. Used on its own to look at the device list, and as the
// base of the input and output devices. Deleting a device does not close
// its stream: the owner calls Close first.
class wxMidiDevice
{
public:
    // An id not smaller than the number of devices selects device 0; a
    // negative id names no device.
    explicit wxMidiDevice(PmDeviceID id);
    virtual ~wxMidiDevice() = default;

    wxMidiDevice(const wxMidiDevice&) = delete;
    wxMidiDevice& operator=(const wxMidiDevice&) = delete;

    wxString DeviceName() const;
    wxString InterfaceName() const;
    bool IsInput() const;
    bool IsOutput() const;
    PmDeviceID GetId() const { return m_id; }

    // Closes the stream; afterwards the device holds none.
    virtual wxMidiResult Close();
    int HasHostError() const;

protected:
    PmDeviceID m_id;
    const PmDeviceInfo* m_info;
    PortMidiStream* m_stream;
};

class wxMidiOutDevice : public wxMidiDevice
{
public:
    explicit wxMidiOutDevice(PmDeviceID id);

    wxMidiResult Open(PmTimestamp latency, void* driverInfo = nullptr);

    wxMidiResult Write(wxMidiShortMessage* msg);
    // A message whose construction failed is not sent: its error is returned.
    wxMidiResult Write(wxMidiSysExMessage* msg);
    // `bytes` must run from F0 to an F7, as PortMidi reads up to the F7.
    wxMidiResult Write(wxByte* bytes, PmTimestamp timestamp);
    wxMidiResult Write(PmEvent* events, long count);

    wxMidiResult NoteOff(int channel, int note, int velocity);
    wxMidiResult NoteOn(int channel, int note, int velocity);
    wxMidiResult ProgramChange(int channel, int instrument);
    // Controller 120 on all sixteen channels; always answers wxMIDI_OK.
    wxMidiResult AllSoundOff();
    wxMidiResult Abort();
};

// What an input device lost between the sender and its reader, counted
// since the device was made.
struct wxMidiInputLosses
{
    // System-Exclusive messages begun but never delivered: a new F0 came
    // before their end, their rest came later than the timeout, or input
    // was lost while they were open.
    unsigned long dropped = 0;
    // Times input was lost on its way: a queue between the sender and the
    // reader (the system's, PortMidi's or the device's own) was full.
    unsigned long overflows = 0;
};

// A count of the input events the system failed to deliver to this
// process's MIDI input, such as a sequencer's failures to queue an event
// for PortMidi; it only grows. Negative when it cannot be known now. Called
// on the listening thread.
using wxMidiLossCounter = std::function<long long()>;

// The listening thread is the one that takes input from PortMidi: every
// poll it moves everything PortMidi holds into the device's own queue, so
// the system's and PortMidi's queues are emptied whatever the GUI thread is
// doing, and where input was lost on the way a mark goes into the queue at
// that very place. Read, on the GUI thread, takes from that queue and never
// waits. Every call on the stream still goes through m_streamLock, held
// only for the call itself.
class wxMidiInDevice : public wxMidiDevice
{
public:
    // `timeoutSeconds` bounds how long a System-Exclusive message may stay
    // open: a part that arrives later than that after the one before it
    // does not belong to it.
    explicit wxMidiInDevice(PmDeviceID id, double timeoutSeconds = 5.0);
    ~wxMidiInDevice() override;

    wxMidiResult Open(void* driverInfo = nullptr, long bufferSize = 4096);
    // Stops listening first: the listening thread reads the stream.
    wxMidiResult Close() override;

    // Reads one message, reassembling System-Exclusive input. Never waits:
    // a message whose rest has not arrived stays in assembly and a later
    // Read goes on with it. Returns null with the reason in `err` when
    // there is no message; the caller deletes the message it gets.
    wxMidiMessage* Read(wxMidiResult* err);
    // Raw events straight from the stream, past the device's own queue;
    // not while listening. Reads up to *count events; *count becomes the
    // number read.
    wxMidiResult Read(PmEvent* buffer, long* count);

    // 1 when input waits to be read, 0 when not, negative on error.
    int Poll();
    // Discards everything received so far.
    wxMidiResult Flush();
    wxMidiResult SetFilter(long filters);
    wxMidiResult SetChannelMask(long mask);

    // Starts a thread that takes input from the stream every `pollMs`
    // milliseconds, or at once when its doorbell rings (and then at the
    // doorbell's longer fallback interval while it is live), and posts
    // wxEVT_MIDI_PENDING to `window` when input waits, one event at a
    // time: the next only once the window has handled the last.
    wxMidiResult StartListening(wxEvtHandler* window, long pollMs = 50);
    // Stops and deletes the listening thread; always wxMIDI_OK.
    wxMidiResult StopListening();

    // What the listening thread waits on between two polls (see
    // wxMidiDoorbell); one of the device's own when none is set. Set it
    // before listening starts.
    void SetDoorbell(std::shared_ptr<wxMidiDoorbell> doorbell) { m_doorbell = std::move(doorbell); }

    // How the listening thread learns that the system dropped input before
    // PortMidi could take it. Set it before listening starts.
    void SetLossCounter(wxMidiLossCounter counter) { m_lossCounter = std::move(counter); }
    wxMidiInputLosses GetLosses() const;

private:
    friend class wxMidiThread;

    // An event, or (error set) a read error or a place where input was lost.
    struct Entry
    {
        PmEvent event;
        wxMidiResult error;
    };

    enum class Appended
    {
        Incomplete,
        Complete
    };

    // Moves everything PortMidi holds into the device's queue; true when
    // input waits to be read. `tookInput`, when given, tells whether
    // PortMidi had anything new. The listening thread calls it every poll,
    // Read when nobody listens.
    bool Pump(bool* tookInput = nullptr);
    // Whether input taken from PortMidi waits to be read.
    bool InputWaiting();
    // Queues a batch read from PortMidi, with marks around it when the
    // system lost input since the last look.
    void Deliver(const PmEvent* events, int count);
    // The next entry of the queue, for Read.
    bool TakeEntry(Entry* entry);
    void PutBack();

    // Pm_Read under the stream lock.
    int ReadStream(PmEvent* buffer, int32_t length);

    void StartAssembly(PmTimestamp timestamp);
    Appended AppendWord(PmMessage word, PmTimestamp timestamp);
    bool ArrivedTooLate(PmTimestamp timestamp) const;
    void DiscardAssembly();
    // Gives up the message being assembled, counting it.
    void DropAssembly();
    wxMidiMessage* Finish(wxMidiResult* err);

    // A wxMidiThread, held by its base: wxMidi.cpp never sees the thread
    // class, so a program that never listens links neither the thread nor
    // the GUI library its event needs. StartListening creates it.
    wxThread* m_thread;
    bool m_threadStarted;
    std::shared_ptr<wxMidiDoorbell> m_doorbell;

    double m_timeout;

    int m_capacity;
    wxByte* m_buffer;
    wxByte* m_writePos;
    bool m_assembling;
    PmTimestamp m_startTimestamp;
    // Of the last event that went into the message being assembled.
    PmTimestamp m_lastTimestamp;

    // The reader's side of the queue: entries taken over from the inbox in
    // one go, read one by one without a lock.
    std::vector<Entry> m_reading;
    size_t m_readAt;
    // Entries are left in m_reading; read by the listening thread.
    std::atomic<bool> m_unread;

    // The listening thread's side: what it took from PortMidi.
    std::mutex m_inboxLock;
    std::vector<Entry> m_inbox;

    // Used by whoever pumps: the listening thread, or Read without one.
    std::vector<PmEvent> m_batch;
    wxMidiLossCounter m_lossCounter;
    long long m_lossesSeen;

    unsigned long m_dropped;
    std::atomic<unsigned long> m_overflows;

    std::mutex m_streamLock;
};
