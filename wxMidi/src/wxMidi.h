// The MIDI device layer: an object layer over PortMidi.
//
// One process-wide context starts PortTime and PortMidi; device objects wrap
// PortMidi input and output streams; message objects carry short messages
// and whole System-Exclusive messages. Every operation returns or reports a
// wxMidiResult: 0 for success, PortMidi's own error numbers unchanged, and
// the layer's own codes from -10100 to -10095. Nothing here throws or logs;
// the one lock is an input device's, around each call on its stream.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

#include <portmidi.h>
#include <porttime.h>
#include <wx/defs.h>
#include <wx/event.h>
#include <wx/string.h>

class wxThread;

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

// The listening thread polls the stream while the GUI thread reads it. On
// ALSA a poll is not a read-only peek: it moves input from the sequencer
// into the stream's queue, which PortMidi builds for one reader and one
// writer. So every call on the stream goes through m_streamLock, held only
// for the call itself and never while waiting, sleeping or posting.
class wxMidiInDevice : public wxMidiDevice
{
public:
    // `timeoutSeconds` bounds the wait inside Read for the rest of a
    // System-Exclusive message.
    explicit wxMidiInDevice(PmDeviceID id, double timeoutSeconds = 5.0);
    ~wxMidiInDevice() override;

    wxMidiResult Open(void* driverInfo = nullptr, long bufferSize = 4096);
    // Stops listening first: the listening thread polls the stream.
    wxMidiResult Close() override;

    // Reads one message, reassembling System-Exclusive input. Returns null
    // with the reason in `err` when there is no message; the caller deletes
    // the message it gets.
    wxMidiMessage* Read(wxMidiResult* err);
    // Raw events: reads up to *count events; *count becomes the number read.
    wxMidiResult Read(PmEvent* buffer, long* count);

    // 1 when input is queued, 0 when not, negative on error.
    int Poll();
    // Discards everything received so far.
    wxMidiResult Flush();
    wxMidiResult SetFilter(long filters);
    wxMidiResult SetChannelMask(long mask);

    // Starts a thread that polls the stream every `pollMs` milliseconds and
    // posts wxEVT_MIDI_PENDING to `window` whenever input is pending.
    wxMidiResult StartListening(wxEvtHandler* window, long pollMs = 50);
    // Stops and deletes the listening thread; always wxMIDI_OK.
    wxMidiResult StopListening();

protected:
    // The wall clock that bounds the System-Exclusive wait; (time_t)-1 when
    // it cannot be read. Tests replace it to drive the timeout.
    virtual time_t WallClock() { return time(nullptr); }

private:
    enum class Appended
    {
        Incomplete,
        Complete
    };

    // Pm_Read under the stream lock.
    int ReadStream(PmEvent* buffer, int32_t length);

    Appended AppendWord(PmMessage word);
    bool TimedOut();
    void DiscardAssembly();
    wxMidiMessage* Finish(wxMidiSysExMessage* msg, wxMidiResult* err);

    // A wxMidiThread, held by its base: wxMidi.cpp never sees the thread
    // class, so a program that never listens links neither the thread nor
    // the GUI library its event needs. StartListening creates it.
    wxThread* m_thread;
    bool m_threadStarted;

    bool m_useWallClock;
    time_t m_clockStart;
    double m_timeout;
    int m_emptyReads;

    int m_capacity;
    wxByte* m_buffer;
    wxByte* m_writePos;
    bool m_assembling;
    PmTimestamp m_startTimestamp;

    bool m_pending;
    PmEvent m_pendingEvent;

    std::mutex m_streamLock;
};
