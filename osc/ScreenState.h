#pragma once

#include "alert/AlertMessage.h"
#include "osc/OscServer.h"

#include <optional>
#include <string>
#include <vector>

// What a station says is on its screen: /palisar/state's arguments after
// the station's name.
struct ScreenState
{
    int identity = -1;   // the alert's ID; -1 for none
    bool shown = false;  // "shown" or "hidden"
    std::string colour;  // the colour's word ("red"), empty when hidden
    std::string text;    // UTF-8, empty when hidden

    bool operator==(const ScreenState& other) const
    {
        return identity == other.identity && shown == other.shown && colour == other.colour &&
               text == other.text;
    }
    bool operator!=(const ScreenState& other) const { return !(*this == other); }
};

// Follows what is on screen from what the state table did with each alert,
// and says what to report. GUI thread only.
//
// A hidden state names the alert that went: "5 hidden" after alert 5 was
// hidden, so that whoever follows the station learns which one ended. An
// answer to a message names the message's alert when nothing is shown,
// and a query's answer -1.
class ScreenTracker
{
public:
    // The state table applied `alert`: the active ID went from `before` to
    // `after`. `from` is where it came from over OSC, if it did.
    void Applied(const Alert& alert, int before, int after, const OscPeer& from);
    // The splash timer hid the alert `before` (nothing when it was -1).
    void Expired(int before);

    // The state now, as a change is reported.
    ScreenState Now() const;
    // As the answer to a query.
    ScreenState ForQuery() const;
    // As the answer to a message about alert `identity`.
    ScreenState ForMessage(unsigned identity) const;

    // The state, when it differs from the one this last returned; nothing
    // otherwise. The first call reports only a state with something shown.
    std::optional<ScreenState> Changed();

    // Where the alert on screen came from over OSC; empty when it did not.
    const OscPeer& ShownFrom() const { return m_from; }
    bool Shown() const { return m_shown.shown; }
    const ScreenState& ShownState() const { return m_shown; }
    // The colour letter of the alert on screen.
    const std::string& ShownLetter() const { return m_letter; }

private:
    ScreenState m_shown;  // identity -1, shown false while nothing is
    std::string m_letter;
    OscPeer m_from;
    int m_lastHidden = -1;
    ScreenState m_reported;
};
