/*
 * Passes alerts between threads through a bounded deque, with one mutex guarding both the alerts
 * and the count of dropped ones.
 */
#include "AlertQueue.h"

bool AlertQueue::Push(Alert alert)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool wasEmpty = m_alerts.empty();
    // Handled apart, because with no room at all pop_front would run on an empty deque.
    if (m_capacity == 0)
    {
        ++m_dropped;
        return false;
    }
    if (m_alerts.size() >= m_capacity)
    {
        m_alerts.pop_front();
        ++m_dropped;
    }
    m_alerts.push_back(std::move(alert));
    return wasEmpty;
}

std::deque<Alert> AlertQueue::TakeAll()
{
    std::deque<Alert> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    taken.swap(m_alerts);
    return taken;
}

std::size_t AlertQueue::TakeDropped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t dropped = m_dropped;
    m_dropped = 0;
    return dropped;
}
