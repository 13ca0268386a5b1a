#pragma once

#include "alert/AlertMessage.h"

#include <wx/string.h>

// What the dispatch does to the screen and the splash timer. The main frame
// implements it with its splash alert manager and its wxTimer; the unit
// tests implement it with a recorder, so the state machine is tested
// without a display.
class AlertOutput
{
public:
    virtual ~AlertOutput() = default;

    // Shows the alert window with this text, colour index and options (the
    // frame adds the display index it keeps in its settings).
    virtual void Show(const AlertLook& look) = 0;
    virtual void Hide() = 0;

    // Starts the splash timer once, for this many milliseconds.
    virtual void StartSplashTimer(int milliseconds) = 0;
    virtual void StopSplashTimer() = 0;
};

// The value of the active alert identity when no alert is on screen.
constexpr int NoActiveAlert = -1;

// Applies one parsed alert command to the alert state. `activeAlertId` is
// the identity of the alert on screen or NoActiveAlert; identity 0 is a
// real alert. `colourIndex` is the frame's index for alert.colour, and
// `splashSeconds` the timed-show duration.
//
//   "S"  show when nothing is shown, else ignored
//   "H"  hide when the alert shown has this identity, else ignored
//   "T"  show when nothing is shown, hide when this identity is shown
//   "F"  as "S", and start the splash timer
//   other letters do nothing
//
// An alert with a time of its own (alert.options.milliseconds) is a timed
// show whichever of "S", "T" and "F" shows it, for that time instead of
// `splashSeconds`.
//
// Hiding by "H" or "T" also stops the splash timer: otherwise a timer left
// from an earlier "F" would later hide an alert that nobody asked to hide.
void ApplyAlert(const Alert& alert, int colourIndex, int splashSeconds, int& activeAlertId,
                AlertOutput& out);

// The splash timer fired: hides the alert on screen, if any.
void ExpireSplash(int& activeAlertId, AlertOutput& out);
