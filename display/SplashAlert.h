#pragma once
#include <map>
#include <memory>
#include <vector>
#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "alert/AlertLook.h"

class TextFrame;
class wxTimer;

// Turns "show this text in this colour on that display" into the alert
// window, centred on the display, and hides it again. The alert window is
// created hidden with the manager and reused for every alert; an alert on
// every display gets one window per display, made the first time and then
// reused too. Timing and message decoding belong to the owner.
class SplashAlert
{
public:
    SplashAlert();
    ~SplashAlert();
    SplashAlert(const SplashAlert&) = delete;
    SplashAlert& operator=(const SplashAlert&) = delete;

    // Stores the outer window size and applies it at once, keeping the
    // window's position; it is re-centred only by the next show. A 0 is
    // the whole width or height of the display each alert goes to, so it
    // takes effect only then.
    void setSize(int width, int height);
    // Shows `text` in the colours of `colourIndex` (0..8) centred on display
    // `displayIndex`. Does nothing while an alert is on screen.
    void show(const wxString& text, int colourIndex, int displayIndex);
    // The same for an alert with options: a fill of its own (with the
    // contrasting text colour), its own number of blinks, and its own
    // display (counted from 1; out of range is the first) or every
    // display. Without them, `displayIndex`, or every display when
    // allDisplays is set, and the blinks below.
    void show(const AlertLook& look, int displayIndex);
    // Hides every alert window at once, whatever the state, blinking or
    // not; they keep text, colours and place.
    void hide();

    // The colours of one colour index from now on (the settings' own
    // colours for a letter), taken at the next show.
    void setColours(int colourIndex, const wxColour& fill, const wxColour& text);

    // The first alert window, for the owner and for tests; the manager owns
    // it.
    TextFrame* frame() const { return m_frames.front().get(); }
    // Every alert window made so far, frame() first.
    std::vector<TextFrame*> frames() const;
    // Whether the alert on screen is still blinking.
    bool blinking() const { return m_blinkPhasesLeft > 0; }

    // Top-left corner of a window of `windowSize` centred on `display`.
    // Halves are truncated toward zero.
    static wxPoint centredOn(const wxRect& display, const wxSize& windowSize);

    // Each blink: this long inverted, then this long as normal.
    static constexpr int BlinkPhaseMilliseconds = 250;

    // Point size of the alert text, taken at the next show.
    int textSize = 16;
    // Wrap and shrink the text to the window, taken at the next show.
    bool textFit = false;
    // Blinks at the start of each show, taken at the next show.
    int blinks = 0;
    // Every alert on every display, taken at the next show.
    bool allDisplays = false;

private:
    // Sets up window `frame` for the display at `screen` with the alert's
    // colours, text and blink phase, and shows it.
    void showOn(TextFrame& frame, const wxRect& screen, const wxColour& fill, const wxColour& text,
                const wxString& words, bool inverted);
    // The display indices an alert goes to.
    std::vector<int> displaysFor(const DisplayChoice& choice, int displayIndex) const;
    void onBlink();

    bool m_shown = false;
    int m_width = 400;
    int m_height = 100;
    std::map<int, wxColour> m_backColours;
    std::map<int, wxColour> m_textColours;
    std::vector<std::unique_ptr<TextFrame>> m_frames;
    // The windows the alert on screen uses, a prefix of m_frames.
    size_t m_framesShown = 0;
    std::unique_ptr<wxTimer> m_blinkTimer;
    // Phase changes still to come; the alert is inverted while the count
    // left is odd.
    int m_blinkPhasesLeft = 0;
};
