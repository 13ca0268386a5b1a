/*
 * Lets one thread sleep until another rings or a timeout passes; the ring is a flag, so several
 * before a wait count as one.
 */
#include "midi/wxMidiDoorbell.h"

#include <chrono>

wxMidiDoorbell::wxMidiDoorbell(unsigned long liveFallbackMs) : m_liveFallbackMs(liveFallbackMs) {}

void wxMidiDoorbell::Ring()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_rung = true;
    }
    m_wake.notify_all();
}

void wxMidiDoorbell::SetLive(bool live)
{
    const bool was = m_live.exchange(live, std::memory_order_acq_rel);
    if (was && !live)
        Ring();
}

bool wxMidiDoorbell::Wait(unsigned long ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate ignores spurious wake-ups and returns at once for a ring made before the wait.
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_rung; });
    const bool rang = m_rung;
    m_rung = false;
    return rang;
}
