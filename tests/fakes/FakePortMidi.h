// Control interface of the PortMidi test double.
//
// The double is a shared library named libportmidi.so.0 with PortMidi's C
// interface (plus libporttime.so.0 with the same Pt_* functions). A unit
// test links it and steers it through the functions below. A program run
// end to end with LD_LIBRARY_PATH pointing at the double's directory is
// steered through the environment instead:
//
//   PALISAR_FAKE_MIDI_DEVICES  ";"-separated "in:NAME" / "out:NAME" entries,
//                              in device-number order; names may hold blanks.
//   PALISAR_FAKE_MIDI_INPUT    path of a FIFO (made by the test with mkfifo).
//                              Opened O_RDWR|O_NONBLOCK when the first input
//                              stream opens, so a writer neither blocks nor
//                              sees end-of-file. Raw MIDI bytes written to it
//                              become events as a driver would make them, on
//                              every open input stream (see PushBytes).
//   PALISAR_FAKE_MIDI_INPUT_PORTS  ";"-separated "NAME=FIFO" entries: input
//                              ports with a FIFO of their own, which feeds
//                              only them (and the FIFO above then does not).
//   PALISAR_FAKE_MIDI_OUTPUT   path of a file; everything written to an output
//                              stream is appended to it as raw MIDI bytes.
//   PALISAR_FAKE_MIDI_CONTROL  path of a FIFO (made by the test): lines
//                              "plug in:NAME", "plug out:NAME" and
//                              "unplug NAME" make ports start and end while
//                              the program runs (see PlugDevice). They are
//                              read when the program's port watcher reads
//                              the sequencer's announcements through the
//                              fake libasound beside this library.
//   PALISAR_FAKE_MIDI_STARTS   path of a file; each Pm_Initialize appends a
//                              line "Pm_Initialize" to it, so a test can see
//                              whether a run started the MIDI layer at all.
//   PALISAR_FAKE_MIDI_NO_SUBSCRIBE  set (and not "0"): the fake sequencer
//                              refuses the watcher's subscription to an
//                              input port, so the program polls as it does
//                              where it has no doorbell (see
//                              RefuseSubscriptions).
//   PALISAR_FAKE_MIDI_NO_SEQUENCER  set (and not "0"): the fake libasound
//                              has no sequencer device to open, as on a
//                              machine without /dev/snd/seq (see
//                              MissingSequencer).
//
// The port watcher's own sequencer client may subscribe to an input port
// (the listening thread's doorbell): every event that then reaches that
// port, from the FIFO or pushed by a test, is also handed to the watcher.
// With a FIFO, the watcher is woken by the FIFO itself and moves its bytes
// into the ports, as the sequencer would on arrival.
//
// The double's own state sits behind one mutex. Each input stream also has
// a queue of its own, which Pm_Poll and Pm_Read fill from the device's
// queue (the sequencer) as the ALSA driver does, and which has no lock,
// like PortMidi's: one thread at a time may use a stream. A program that
// polls on one thread and reads on another without a lock of its own is
// reported by a thread sanitizer and counted in Counts::overlaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <portmidi.h>

namespace fakepm
{

// Back to no devices, no streams, no queued input, no failures, no written
// output and zero counts; then the devices named by
// PALISAR_FAKE_MIDI_DEVICES, if set. PortTime and Pm_Initialize state and
// LifecycleCalls() survive: the MIDI context starts them once per process.
// Device info handed out earlier stays readable (retired, not freed), and
// stream handles from before the reset answer pmBadPtr.
void Reset();

// Adds a device at the end of the list and returns its id.
int AddDevice(const std::string& name, bool input, bool output);

// Ports coming and going. The double keeps the system's ports apart from
// PortMidi's device list, as the real library reads that list only when it
// starts: a plugged port is announced at once (to the fake libasound's
// announce port) and becomes a device at the next Pm_Initialize. An
// unplugged port is announced too; PortMidi still lists it until then, an
// open stream on it stays open and receives nothing more, and opening it
// fails with pmHostError, as with the ALSA driver.
constexpr int kPortStart = 0;
constexpr int kPortExit = 1;
// For the fake libasound: an event from a subscribed port.
constexpr int kPortInput = 2;
// The client's queue overflowed and the sequencer emptied it.
constexpr int kQueueOverflow = 3;
struct SeqEvent
{
    int type;    // kPortStart, kPortExit, kPortInput or kQueueOverflow
    long port;   // the port's id
    int status;  // kPortInput: the event's first byte (0 for an error)
};
void PlugDevice(const std::string& name, bool input, bool output);
// Ends the first port of that name; false when there is none.
bool UnplugDevice(const std::string& name);

// Queues input on a device, whether or not it is open yet; closing the
// device drops what is queued. Filters and channel mask apply when a poll
// or read moves the event into the stream's queue, as PortMidi's driver
// applies them on arrival.
void PushEvent(int deviceId, uint32_t word, PmTimestamp timestamp);
// Queues a System-Exclusive message as PortMidi delivers it: 4-byte words,
// lowest byte first, all with `timestamp`.
void PushSysEx(int deviceId, const std::vector<uint8_t>& bytes, PmTimestamp timestamp);
// Feeds raw MIDI bytes through the driver parser also used for the FIFO:
// a channel or system-common message is one event (running status
// understood); each real-time byte (F8..FF) is an event of its own, also
// in the middle of a SysEx; SysEx bytes are packed into words that are
// queued when full, when they end with F7, or when another status byte
// interrupts them; a partial word waits for more bytes. Timestamps come
// from Pt_Time.
void PushBytes(int deviceId, const std::vector<uint8_t>& bytes);
// Queues an error: the Pm_Read that reaches it returns `error` and
// removes it; Pm_Poll returns it while it is first in the queue.
void PushError(int deviceId, PmError error);

enum class Operation
{
    Open,
    Filter,
    Read,
    Poll,
    Write,
    Close
};
// The next call of that kind (Pm_OpenInput/Pm_OpenOutput, Pm_SetFilter,
// Pm_Read, Pm_Poll, Pm_Write/Pm_WriteShort/Pm_WriteSysEx, Pm_Close)
// returns `error` and does nothing else.
void FailNext(Operation op, PmError error);
// Every Pm_Poll returns `result` until ClearPollResult (or Reset).
void ForcePollResult(int result);
void ClearPollResult();
// Whether the sequencer refuses the watcher's subscriptions to input
// ports from now on (Reset: as PALISAR_FAKE_MIDI_NO_SUBSCRIBE says).
void RefuseSubscriptions(bool refuse);
// Whether the sequencer's device is missing from now on (Reset: as
// PALISAR_FAKE_MIDI_NO_SEQUENCER says). snd_seq_open of the fake libasound
// then fails as the real one does there: it sets errno, hands the failure
// to the error handler the program set, and returns -errno as it finds it
// after the handler returned.
void MissingSequencer(bool missing);
// The names of the ports the watcher's client is subscribed to, in the
// order of the system's list.
std::vector<std::string> SubscribedPorts();
// The watcher's client's queue overflows, as under a burst of input while
// its thread waits for a core: what it had not read is gone, and its next
// read fails with ENOSPC. The input ports named in `ended`, then those in
// `started`, end and start before it, with their announcements lost too.
void OverflowSeqQueue(const std::vector<std::string>& ended = {},
                      const std::vector<std::string>& started = {});

// Makes Pm_HasHostError true until Pm_GetHostErrorText hands the text out.
void SetHostError(const std::string& text);

struct SysExWrite
{
    PmTimestamp timestamp;
    std::vector<uint8_t> bytes;  // F0 .. F7
};
struct Output
{
    std::vector<PmEvent> events;    // from Pm_Write and Pm_WriteShort
    std::vector<SysExWrite> sysex;  // from Pm_WriteSysEx
};
// What was written to a device; failed writes are not recorded.
Output Written(int deviceId);

struct DeviceState
{
    bool open = false;
    int32_t bufferSize = 0;  // as given to the last successful open
    int32_t latency = 0;     // output streams
    int32_t filter = 0;      // Pm_SetFilter bits of the open stream
    int channelMask = 0xFFFF;
    size_t queued = 0;    // input entries not read yet, filtered or not
    size_t received = 0;  // of these, moved into a stream's own queue
};
DeviceState StateOf(int deviceId);

struct Counts
{
    int polls = 0;
    int pollsPending = 0;  // polls that returned non-zero
    int reads = 0;
    int emptyReads = 0;  // reads that returned no event and no error
    int writes = 0;
    int opens = 0;
    int closes = 0;
    int overlaps = 0;  // calls that found another call on the same stream
};
Counts CallCounts();

// "Pt_Start(<resolution>, <callback|null>, <userData|null>)", "Pm_Initialize",
// "Pt_Stop", "Pm_Terminate" in call order, for the life of the process.
std::vector<std::string> LifecycleCalls();

}  // namespace fakepm

// For the fake libasound: the system's ports and their announcements.
extern "C"
{
    int fakepm_seq_port_count(void);
    // Port `index` of the system's list; 0 when there is no such port.
    int fakepm_seq_port_at(int index, long* id, char* name, int nameSize, int* input, int* output);
    // The descriptors that become readable when an announcement may be
    // pending; returns how many were written.
    int fakepm_seq_poll_fds(int* fds, int space);
    // Takes the next event for the watcher's client, an announcement or
    // input from a subscribed port (applying the control FIFO's lines and
    // taking the input FIFO's bytes first); 0 when there is none.
    int fakepm_seq_next_event(int* type, long* id, int* status);
    // Subscribes the watcher's client to port `id` (or ends that, with
    // `subscribe` 0): 0, or a negative errno.
    int fakepm_seq_subscribe(long id, int subscribe);
    // Whether the watcher's client is subscribed to port `id` (1) or not (0).
    int fakepm_seq_subscribed(long id);
    // Whether there is no sequencer device to open (1) or there is (0).
    int fakepm_seq_missing(void);
}
