#pragma once
#include <functional>
#include <vector>
#include <wx/control.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/string.h>

#include "display/TextFit.h"

// The alert's face: bold Arial (or whatever the system substitutes) at
// `pointSize` points.
wxFont AlertFont(int pointSize);

// Measures fitted alert text with a device context: `base` at each point
// size asked for. The window measures with the context it paints with, so
// what is measured is what is drawn.
class DcTextMeasurer : public TextMeasurer
{
public:
    DcTextMeasurer(wxDC& dc, const wxFont& base) : m_dc(dc), m_font(base) {}

    int LineHeight(int pointSize) override;
    int Width(const wxString& text, int pointSize) override;
    void PrefixWidths(const wxString& text, int pointSize, std::vector<int>& widths) override;

private:
    void Use(int pointSize);

    wxDC& m_dc;
    wxFont m_font;
    int m_pointSize = 0;  // the size set on the context, 0 for none yet
    wxArrayInt m_extents;
};

// Everything the alert window draws, in one place: the fill, the text in
// its colour, and the blink phase, in which fill and text colour swap.
struct AlertFace
{
    wxColour fill;
    wxColour textColour;
    wxString text;
    bool inverted = false;

    // What is painted now: the fill and the text colour, swapped while
    // inverted.
    const wxColour& PaintedFill() const { return inverted ? textColour : fill; }
    const wxColour& PaintedText() const { return inverted ? fill : textColour; }
};

// The visible side of an alert: a control that fills itself and paints one
// string centred in its font, both as its AlertFace says. It decides
// nothing; the frame around it sets what it shows.
class TextWindow : public wxControl
{
public:
    // An uncreated window, for creation by class name.
    TextWindow();
    TextWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                long style);

    const wxString& GetText() const { return m_face.text; }
    const AlertFace& GetFace() const { return m_face; }

    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);

private:
    friend class TextFrame;

    // The fitted layout is worked out at the first paint after anything it
    // depends on changed (text, font, fitting, client size), and then kept
    // for every further paint.
    void InvalidateLayout() { m_layoutValid = false; }
    void PaintFitted(wxDC& dc);
    // Takes the face's colours as the window's own background and
    // foreground colours, and then what those resolve to (an invalid colour
    // is the toolkit's default) into the face.
    void ApplyColours();

    // Client size as recorded at creation and at the last size event; the
    // text is centred in this, not in a size queried at paint time.
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    AlertFace m_face;

    // Wrap and shrink the text to the window instead of one centred line.
    bool m_fit = false;
    bool m_layoutValid = false;
    FitLayout m_layout;

    wxDECLARE_DYNAMIC_CLASS(TextWindow);
    wxDECLARE_EVENT_TABLE();
};

// The one alert window: caption-less, always on top, no taskbar button,
// created hidden, its whole client area covered by a TextWindow. The splash
// alert manager sets text, colours, font size and geometry, then shows it.
class TextFrame : public wxFrame
{
public:
    TextFrame(wxWindow* parent, wxWindowID id);

    // None of the setters repaints; they take effect at the next paint,
    // which happens when the frame is shown or refreshed.
    void SetText(const wxString& text);
    void SetTextColour(const wxColour& colour);
    void SetBackColour(const wxColour& colour);
    void SetTextSize(int pointSize);
    // Fill, text colour, text and blink phase at once.
    void SetFace(const AlertFace& face);
    // The blink phase alone: repaints at once when it changes, since it
    // changes while the window is on screen.
    void SetInverted(bool inverted);
    const AlertFace& GetFace() const { return m_textWindow->GetFace(); }
    // With fitting on, the text is broken into lines and shrunk from the
    // text size until it fits the window inside a margin; off, it is one
    // line at the text size, centred and clipped.
    void SetTextFit(bool fit);

    // Called on a left click (or a touch) on the alert, or Enter or Space
    // while it has the focus. Without one these do nothing.
    void SetActivateHandler(std::function<void()> handler);

    // Identifier of the child window, the same for every frame.
    static const wxWindowID ID_TEXTWINDOW;

private:
    void OnClose(wxCloseEvent& event);
    void OnActivateClick(wxMouseEvent& event);
    void OnActivateKey(wxKeyEvent& event);

    std::function<void()> m_onActivate;

    TextWindow* m_textWindow = nullptr;  // owned by the window tree

    wxDECLARE_EVENT_TABLE();
};
