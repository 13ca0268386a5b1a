#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "midi/MidiLossReport.h"

class wxEvtHandler;
class wxMidiContext;
class wxMidiDoorbell;
class wxMidiInDevice;
class wxMidiOutDevice;
class wxTimer;

// The one object through which the program reaches MIDI: it finds a port
// by its exact name, opens it with the program's input filter, starts and
// stops the listening thread, and hands over received messages as a packed
// code plus a System-Exclusive buffer. Failures never reach the caller:
// they become debug log lines and the state flags below.
//
// Message code returned by GetNextMessage:
//   -1                           no message
//   0x00SSDDEE                   a short message: status SS, data bytes DD, EE
//   0x00F00000 + length          a System-Exclusive message of `length` bytes,
//                                now at the start of GetBuffer()
class midiHelper
{
public:
    // Opens nothing and starts nothing: the MIDI library is started by the
    // first operation that needs it. Runs during static initialisation,
    // and a run that only answers --version, --help or --quit, or sends
    // over the network, never needs MIDI.
    midiHelper();
    // Stops listening and closes both devices.
    ~midiHelper();

    midiHelper(const midiHelper&) = delete;
    midiHelper& operator=(const midiHelper&) = delete;

    void OpenInputPort(wxString portName);
    // Stops listening and closes the input port, if one is open.
    void CloseInputPort();
    // Starts PortMidi again so that it reads the system's ports anew. Only
    // while no port is open, since the restart closes every stream; false
    // (and nothing done) otherwise.
    bool RescanPorts();
    void OpenOutputPort(wxString portName);
    // Closes the output port, if one is open.
    void CloseOutputPort();

    // Replaces the System-Exclusive buffer. A size above 65535 leaves no
    // buffer, since the length must fit in the low 16 bits of the message
    // code; every System-Exclusive message is then dropped.
    void SetBufferSize(unsigned size);
    // The last accepted System-Exclusive message, or null without a buffer.
    unsigned char* GetBuffer() const;

    bool IsInputOpen() const { return inputOpen; }
    bool IsOutputOpen() const { return outputOpen; }

    // Starts polling the open input every 20 ms, or at once when the
    // doorbell rings; `owner` receives a wxEVT_MIDI_PENDING event whenever
    // input is pending. Does nothing while the input is not open.
    void ListenNow(wxEvtHandler* owner);
    // The listening thread's doorbell, the same for every port the helper
    // opens: whoever can tell when input reaches the open port (the port
    // watcher) rings it and says when it is live (see wxMidiDoorbell).
    std::shared_ptr<wxMidiDoorbell> InputDoorbell() const { return doorbell; }
    // One debug line: whether the doorbell wakes the listening thread or
    // it polls every 20 ms.
    void SayHowInputWakes() const;
    // Stops the listening thread and waits for it; the port stays open.
    void StopListening();

    // The next message, or -1. Never waits: it returns at once when
    // nothing is pending, or when only part of a System-Exclusive message
    // has arrived (the rest is taken by a later call). System-Exclusive
    // messages that do not fit the buffer are skipped.
    int32_t GetNextMessage();

    // Where the listening thread learns that the system dropped input on
    // its way to the port (see wxMidiInDevice::SetLossCounter); kept for
    // every port opened after this call.
    void SetInputLossCounter(std::function<long long()> counter);
    // Input lost since the program started: unfinished System-Exclusive
    // messages dropped, and overflows on the way.
    unsigned long DroppedMessages() const { return droppedTotal; }
    unsigned long InputOverflows() const { return overflowsTotal; }
    // Writes the line about lost input on standard error when one is due
    // (at most one a minute); a later one is timed when losses are held
    // back.
    void ReportLosses();

    // Sends a short message on the output, if it is open.
    void SendMessage(unsigned char status, unsigned char data1, unsigned char data2);
    // Sends a whole System-Exclusive message (F0 ... F7) on the output, if
    // it is open; false when it is not, or the write fails.
    bool SendSysEx(const std::vector<unsigned char>& bytes);

    // The lowest device number of an input (or output) device whose name
    // is exactly `portName`; -1 when there is none, -2 for an empty name.
    static int FindInputDevice(const wxString& portName);
    static int FindOutputDevice(const wxString& portName);
    // The names of every input device, in device-number order.
    static std::vector<wxString> InputDeviceNames();

private:
    // The MIDI context, started on first use.
    wxMidiContext* MidiSystem();
    // Adds what the open device lost since the last look to the totals.
    void TakeLosses();

    wxMidiInDevice* inDevice;
    wxMidiOutDevice* outDevice;
    wxMidiContext* midiSystem;  // null until MidiSystem() first runs
    bool inputOpen;
    bool outputOpen;
    bool listening;
    unsigned char* buffer;
    unsigned bufferSize;
    bool bufferAllocated;

    std::shared_ptr<wxMidiDoorbell> doorbell;
    std::function<long long()> lossCounter;
    unsigned long droppedSeen = 0;
    unsigned long overflowsSeen = 0;
    unsigned long droppedTotal = 0;
    unsigned long overflowsTotal = 0;
    MidiLossReport lossReport;
    std::unique_ptr<wxTimer> lossTimer;
};

// The program's one port helper, constructed before main.
extern midiHelper g_midiHelper;
