#pragma once
#include <map>
#include <memory>
#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class TextFrame;

// Turns "show this text in this colour on that display" into the one alert
// window, centred on the display, and hides it again. The alert window is
// created hidden with the manager and reused for every alert; timing and
// message decoding belong to the owner.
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
    // Hides the window, whatever the state; it keeps text, colours and place.
    void hide();

    // The alert window, for the owner and for tests; the manager owns it.
    TextFrame* frame() const { return m_frame.get(); }

    // Top-left corner of a window of `windowSize` centred on `display`.
    // Halves are truncated toward zero.
    static wxPoint centredOn(const wxRect& display, const wxSize& windowSize);

    // Point size of the alert text, taken at the next show.
    int textSize = 16;
    // Wrap and shrink the text to the window, taken at the next show.
    bool textFit = false;

private:
    bool m_shown = false;
    int m_width = 400;
    int m_height = 100;
    std::map<int, wxColour> m_backColours;
    std::map<int, wxColour> m_textColours;
    std::unique_ptr<TextFrame> m_frame;
};
