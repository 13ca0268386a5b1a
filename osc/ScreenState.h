#pragma once

#include "alert/AlertHub.h"

#include <optional>
#include <string>

// The colour of nothing on screen, as states and the recent list give it.
inline const char* const NoColour = "-";

// What a station says is on its screen: /palisar/state's arguments after
// the station's name.
struct ScreenState
{
    int identity = -1;   // the alert's ID; -1 for none
    bool shown = false;  // "shown" or "hidden"
    // The colour's word ("red"), the alert's own fill as #RRGGBB, or "-"
    // when nothing is shown.
    std::string colour = NoColour;
    std::string text;  // UTF-8, empty when hidden

    bool operator==(const ScreenState& other) const
    {
        return identity == other.identity && shown == other.shown && colour == other.colour &&
               text == other.text;
    }
    bool operator!=(const ScreenState& other) const { return !(*this == other); }
};

// The state of an alert on screen as it is reported; a hidden state
// (identity -1) for none.
ScreenState StateOf(const std::optional<ShownAlert>& shown);

// Says what to report of the screen, from the hub's record of what is on
// it. GUI thread only.
//
// A hidden state names the alert that went: "5 hidden" after alert 5 was
// hidden, so that whoever follows the station learns which one ended. An
// answer to a message names the message's alert when nothing is shown,
// and a query's answer -1.
class ScreenTracker
{
public:
    explicit ScreenTracker(const AlertHub& hub) : m_shown(hub.Shown()) {}
    // For a screen whose record of what is on it is kept elsewhere than in
    // the hub (a station hosted here); `shown` must outlive the tracker.
    explicit ScreenTracker(const std::optional<ShownAlert>& shown) : m_shown(shown) {}

    // The state table went from `before` to `after` (an alert applied, or
    // the splash timer's expiry).
    void Changed(int before, int after);

    // The state now, as a change is reported.
    ScreenState Now() const;
    // As the answer to a query.
    ScreenState ForQuery() const;
    // As the answer to a message about alert `identity`.
    ScreenState ForMessage(unsigned identity) const;

    // The state, when it differs from the one this last returned; nothing
    // otherwise. The first call reports only a state with something shown.
    std::optional<ScreenState> Report();

private:
    const std::optional<ShownAlert>& m_shown;
    int m_lastHidden = -1;
    ScreenState m_reported;
};
