// The listening thread's doorbell. PortMidi offers nothing to wait on, so
// without help the thread can only look for input every so often. Where
// something else learns of input the moment it reaches the port (on Linux,
// the port watcher's own sequencer client, subscribed to the same port), it
// rings this bell and the thread takes the input at once; the poll then is
// only a fallback and can be long, which saves the idle program its
// wake-ups. While nobody says the bell will ring, the thread polls at its
// own short interval, as it always did.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

class wxMidiDoorbell
{
public:
    // How long the listening thread waits between two polls while the bell
    // is live: long enough to leave the idle program alone, short enough
    // that input the bell should have announced and did not is not left
    // waiting for long.
    static constexpr unsigned long kLiveFallbackMs = 2000;

    explicit wxMidiDoorbell(unsigned long liveFallbackMs = kLiveFallbackMs);

    wxMidiDoorbell(const wxMidiDoorbell&) = delete;
    wxMidiDoorbell& operator=(const wxMidiDoorbell&) = delete;

    // Input may have arrived. Any thread.
    void Ring();

    // Whoever rings says whether it will ring for every input on the open
    // port (its subscription stands) or not (none, or it is gone). Going
    // quiet also rings once: whatever came while it was going is then
    // taken at once, and the thread's next wait is the short one.
    void SetLive(bool live);
    bool IsLive() const { return m_live.load(std::memory_order_acquire); }
    unsigned long LiveFallbackMs() const { return m_liveFallbackMs; }

    // For the listening thread: waits until the bell rings or `ms` have
    // passed, and takes the ring. True when it rang.
    bool Wait(unsigned long ms);

    // The listening thread found input after a wait that no ring ended
    // while the bell was live: the bell missed it (or came a moment late).
    void NoteMiss() { m_misses.fetch_add(1, std::memory_order_relaxed); }
    unsigned long Misses() const { return m_misses.load(std::memory_order_relaxed); }

private:
    const unsigned long m_liveFallbackMs;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_rung = false;
    std::atomic<bool> m_live{false};
    std::atomic<unsigned long> m_misses{0};
};
