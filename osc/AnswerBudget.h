#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct ScreenState;

// Answers go to whatever address a datagram names as its sender, which
// UDP does not prove. Each sender has a budget of its own, so that a flood
// from one address (or one forged as it) costs the others nothing; all
// senders together have a larger one, so that forged addresses by the
// thousand cannot make a station flood the network. GUI thread only.
class AnswerBudget
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int PerSenderPerSecond = 200;
    static constexpr int AllPerSecond = 2000;
    // Senders kept at once; beyond, those quiet longest are forgotten.
    static constexpr std::size_t SendersKept = 1024;

    // Whether one more answer may go to `sender` (its address without the
    // port: one host is one sender) at `now`.
    bool Take(const std::string& sender, Clock::time_point now);

    std::size_t Senders() const { return m_senders.size(); }

private:
    struct Second
    {
        Clock::time_point start{};
        int used = 0;

        bool Take(Clock::time_point now, int most);
    };

    void ForgetQuietest();

    Second m_all;
    std::map<std::string, Second> m_senders;
};

// The most bytes an answer to a datagram of `received` bytes may take:
// a few times what was sent, and never so little that a state without a
// long text does not fit. A query of 20 bytes cannot be turned into an
// answer of 540.
std::size_t AnswerLimit(std::size_t received);
constexpr std::size_t AnswerFloor = 128;
constexpr std::size_t AnswerMultiple = 4;

// /palisar/state for `state` as an answer to a datagram of `received`
// bytes: the text is cut, between characters, until it fits AnswerLimit.
std::vector<char> AnswerMessage(const std::string& station, ScreenState state,
                                std::size_t received);
