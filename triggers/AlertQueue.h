#pragma once

#include "AlertMessage.h"

#include <cstddef>
#include <deque>
#include <mutex>

// Alerts on their way from a receiving thread to the GUI thread, at most
// `capacity` of them. A GUI thread that is held up (a dialog, a slow
// display server, a machine under load) must not let a sender that keeps
// on sending grow the program's memory without end: beyond the capacity
// the oldest alert waiting is dropped, and counted. The newest are kept,
// since they say what the sender wants now.
class AlertQueue
{
public:
    explicit AlertQueue(std::size_t capacity) : m_capacity(capacity) {}

    // Adds an alert; true when the queue was empty, so that the taker has
    // to be told (once for everything added until it takes them).
    bool Push(Alert alert);
    // Everything waiting, oldest first; the queue is empty afterwards.
    std::deque<Alert> TakeAll();
    // How many were dropped since the last call.
    std::size_t TakeDropped();

private:
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::deque<Alert> m_alerts;
    std::size_t m_dropped = 0;
};
