#pragma once
#include <wx/control.h>
#include <wx/frame.h>
#include <wx/string.h>

// The visible side of an alert: a control that fills itself with its
// background colour and paints one string centred in its foreground colour
// and font. It decides nothing; the frame around it sets what it shows.
class TextWindow : public wxControl {
public:
    // An uncreated window, for creation by class name.
    TextWindow();
    TextWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
               long style);

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                long style);

    const wxString& GetText() const { return m_text; }

    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);

private:
    friend class TextFrame;

    // Client size as recorded at creation and at the last size event; the
    // text is centred in this, not in a size queried at paint time.
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    wxString m_text;

    wxDECLARE_DYNAMIC_CLASS(TextWindow);
    wxDECLARE_EVENT_TABLE();
};

// The one alert window: caption-less, always on top, no taskbar button,
// created hidden, its whole client area covered by a TextWindow. The splash
// alert manager sets text, colours, font size and geometry, then shows it.
class TextFrame : public wxFrame {
public:
    TextFrame(wxWindow* parent, wxWindowID id);

    // None of the setters repaints; they take effect at the next paint,
    // which happens when the frame is shown or refreshed.
    void SetText(const wxString& text);
    void SetTextColour(const wxColour& colour);
    void SetBackColour(const wxColour& colour);
    void SetTextSize(int pointSize);

    // Identifier of the child window, the same for every frame.
    static const wxWindowID ID_TEXTWINDOW;

private:
    void OnClose(wxCloseEvent& event);

    TextWindow* m_textWindow = nullptr;  // owned by the window tree

    wxDECLARE_EVENT_TABLE();
};
