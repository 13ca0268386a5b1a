#pragma once

#include "alert/AlertMessage.h"

#include <cstddef>
#include <deque>
#include <mutex>

// Requests on their way from a receiving thread to the GUI thread, at most
// `capacity` of them. A GUI thread that is held up (a dialog, a slow
// display server, a machine under load) must not let a sender that keeps
// on sending grow the program's memory without end: beyond the capacity
// the oldest one waiting is dropped, and counted. The newest are kept,
// since they say what the sender wants now.
template <typename Item>
class BoundedQueue
{
public:
    explicit BoundedQueue(std::size_t capacity) : m_capacity(capacity) {}

    // Adds an item; true when the queue was empty, so that the taker has
    // to be told (once for everything added until it takes them).
    bool Push(Item item)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasEmpty = m_items.empty();
        if (m_capacity == 0)
        {
            ++m_dropped;
            return false;
        }
        if (m_items.size() >= m_capacity)
        {
            m_items.pop_front();
            ++m_dropped;
        }
        m_items.push_back(std::move(item));
        return wasEmpty;
    }

    // Everything waiting, oldest first; the queue is empty afterwards.
    std::deque<Item> TakeAll()
    {
        std::deque<Item> taken;
        std::lock_guard<std::mutex> lock(m_mutex);
        taken.swap(m_items);
        return taken;
    }

    // How many were dropped since the last call.
    std::size_t TakeDropped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t dropped = m_dropped;
        m_dropped = 0;
        return dropped;
    }

private:
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::deque<Item> m_items;
    std::size_t m_dropped = 0;
};

using AlertQueue = BoundedQueue<Alert>;
