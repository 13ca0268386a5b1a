#include "display/textwindow.h"

#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/font.h>
#include <wx/log.h>
#include <wx/sizer.h>

namespace
{

// Style of the child window: no border. With style 0 the toolkit picks a
// control's default border, which on GTK is a 1-pixel themed frame: the
// colour would then stop short of the window's edge and the client area
// would lose two pixels each way. On Windows the two are the same.
const long kTextWindowStyle = wxBORDER_NONE;

const wxSize kTextWindowSize(200, 100);

}  // namespace

wxFont AlertFont(int pointSize)
{
    return wxFont(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                  "Arial", wxFONTENCODING_DEFAULT);
}

// ---------------------------------------------------------------------------
// DcTextMeasurer

void DcTextMeasurer::Use(int pointSize)
{
    if (pointSize == m_pointSize)
        return;
    m_font.SetPointSize(pointSize);
    m_dc.SetFont(m_font);
    m_pointSize = pointSize;
}

int DcTextMeasurer::LineHeight(int pointSize)
{
    Use(pointSize);
    // The height of a line as DrawText lays one out: the same for any text
    // in the font, accents and descenders included.
    wxCoord width = 0, height = 0;
    m_dc.GetTextExtent("Ag", &width, &height);
    return height;
}

int DcTextMeasurer::Width(const wxString& text, int pointSize)
{
    Use(pointSize);
    wxCoord width = 0, height = 0;
    m_dc.GetTextExtent(text, &width, &height);
    return width;
}

void DcTextMeasurer::PrefixWidths(const wxString& text, int pointSize, std::vector<int>& widths)
{
    Use(pointSize);
    m_extents.clear();
    m_dc.GetPartialTextExtents(text, m_extents);
    widths.assign(m_extents.begin(), m_extents.end());
}

// ---------------------------------------------------------------------------
// TextWindow

wxIMPLEMENT_DYNAMIC_CLASS(TextWindow, wxControl);

wxBEGIN_EVENT_TABLE(TextWindow, wxControl)
    EVT_PAINT(TextWindow::OnPaint)
    EVT_ERASE_BACKGROUND(TextWindow::OnEraseBackground)
    EVT_SIZE(TextWindow::OnSize)
wxEND_EVENT_TABLE()

TextWindow::TextWindow() = default;

TextWindow::TextWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style)
{
    Create(parent, id, pos, size, style);
}

bool TextWindow::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                        long style)
{
    if (!wxControl::Create(parent, id, pos, size, style, wxDefaultValidator, "control"))
        return false;
    // The size given here is the one the layout keeps to: no best size of
    // our own is computed.
    SetInitialSize(size);
    GetClientSize(&m_clientWidth, &m_clientHeight);
    return true;
}

void TextWindow::OnSize(wxSizeEvent& WXUNUSED(event))
{
    // Only recorded: the next paint centres the text in the new size.
    const int oldWidth = m_clientWidth, oldHeight = m_clientHeight;
    GetClientSize(&m_clientWidth, &m_clientHeight);
    // Fitted text is laid out anew for the new size, everywhere in the
    // window, so the whole of it is painted again.
    if (m_fit && (m_clientWidth != oldWidth || m_clientHeight != oldHeight))
    {
        InvalidateLayout();
        Refresh();
    }
}

void TextWindow::ApplyColours()
{
    SetBackgroundColour(m_face.fill);
    SetForegroundColour(m_face.textColour);
    m_face.fill = GetBackgroundColour();
    m_face.textColour = GetForegroundColour();
}

void TextWindow::OnEraseBackground(wxEraseEvent& event)
{
    wxDC* dc = event.GetDC();
    if (!dc)
        return;
    dc->SetBackground(wxBrush(m_face.PaintedFill(), wxBRUSHSTYLE_SOLID));
    dc->Clear();
}

void TextWindow::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    wxPaintDC dc(this);
    dc.SetTextForeground(m_face.PaintedText());
    // Transparent text background: only the glyphs go over the colour that
    // the erase handler has already laid down.
    dc.SetTextBackground(wxColour(0, 0, 0, wxALPHA_TRANSPARENT));
    dc.SetFont(GetFont());

    if (m_fit)
    {
        PaintFitted(dc);
        return;
    }

    const wxString& text = m_face.text;
    wxCoord textWidth = 0;
    wxCoord textHeight = 0;
    dc.GetTextExtent(text, &textWidth, &textHeight);
    wxLogDebug("Text: %s", text);

    // Integer division truncates toward zero, so a text wider or taller than
    // the window overhangs (and is clipped) equally on both sides.
    const int x = (m_clientWidth - textWidth) / 2;
    const int y = (m_clientHeight - textHeight) / 2;
    wxLogDebug("Text Size / position: %d,%d / %d,%d", textWidth, textHeight, x, y);

    dc.DrawText(text, x, y);
}

void TextWindow::PaintFitted(wxDC& dc)
{
    wxLogDebug("Text: %s", m_face.text);
    const wxFont base = GetFont();
    if (!m_layoutValid)
    {
        DcTextMeasurer measurer(dc, base);
        m_layout =
            FitText(m_face.text, m_clientWidth, m_clientHeight, base.GetPointSize(), measurer);
        m_layoutValid = true;
        wxLogDebug("Text fit: %d pt, %d lines%s", m_layout.pointSize,
                   static_cast<int>(m_layout.lines.size()), m_layout.truncated ? ", cut" : "");
    }
    wxFont font = base;
    font.SetPointSize(m_layout.pointSize);
    dc.SetFont(font);
    for (const FitLine& line : m_layout.lines)
        dc.DrawText(line.text, line.x, line.y);
}

// ---------------------------------------------------------------------------
// TextFrame

const wxWindowID TextFrame::ID_TEXTWINDOW = wxNewId();

wxBEGIN_EVENT_TABLE(TextFrame, wxFrame)
    EVT_CLOSE(TextFrame::OnClose)
wxEND_EVENT_TABLE()

TextFrame::TextFrame(wxWindow* parent, wxWindowID id)
{
    Create(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
           wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR, "id");

    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    m_textWindow =
        new TextWindow(this, ID_TEXTWINDOW, wxDefaultPosition, kTextWindowSize, kTextWindowStyle);
    // The size the child starts with is no minimum: the alert takes
    // whatever size the settings give it, down to 1 x 1. A minimum here
    // would make a small alert larger than asked, and off centre, since it
    // is centred for the size asked for.
    m_textWindow->SetMinSize(wxSize(1, 1));
    // A border width without a border side reserves no space: the child
    // covers the whole client area.
    sizer->Add(m_textWindow, 1, wxEXPAND, 5);
    SetSizer(sizer);
    // The frame starts at the child's size. Given as the frame's whole size
    // rather than fitted to its client area: on GTK a client size set
    // before the first show stays as the natural size of the window's
    // contents, and the window could then never be made smaller.
    SetSize(ClientToWindowSize(kTextWindowSize));

    AlertFace face;
    face.textColour = wxColour(255, 255, 255, wxALPHA_OPAQUE);
    face.fill = wxColour(255, 0, 0, wxALPHA_OPAQUE);
    SetFace(face);
    SetTextSize(16);
}

void TextFrame::SetText(const wxString& text)
{
    m_textWindow->m_face.text = text;
    m_textWindow->InvalidateLayout();
}

void TextFrame::SetTextColour(const wxColour& colour)
{
    // An invalid colour resets the window to the toolkit's default.
    m_textWindow->m_face.textColour = colour;
    m_textWindow->ApplyColours();
}

void TextFrame::SetBackColour(const wxColour& colour)
{
    m_textWindow->m_face.fill = colour;
    m_textWindow->ApplyColours();
}

void TextFrame::SetFace(const AlertFace& face)
{
    if (face.text != m_textWindow->m_face.text)
        m_textWindow->InvalidateLayout();
    m_textWindow->m_face = face;
    m_textWindow->ApplyColours();
}

void TextFrame::SetInverted(bool inverted)
{
    if (m_textWindow->m_face.inverted == inverted)
        return;
    m_textWindow->m_face.inverted = inverted;
    // Colours only: a fitted layout stays valid.
    m_textWindow->Refresh();
}

void TextFrame::SetTextSize(int pointSize)
{
    m_textWindow->SetFont(AlertFont(pointSize));
    m_textWindow->InvalidateLayout();
}

void TextFrame::SetTextFit(bool fit)
{
    m_textWindow->m_fit = fit;
    m_textWindow->InvalidateLayout();
}

void TextFrame::SetActivateHandler(std::function<void()> handler)
{
    const bool bound = static_cast<bool>(m_onActivate);
    m_onActivate = std::move(handler);
    if (bound || !m_onActivate)
        return;
    // The text window covers the whole client area, so a click anywhere on
    // the alert lands there; keys reach the frame's hook whichever of the
    // two has the focus.
    m_textWindow->Bind(wxEVT_LEFT_DOWN, &TextFrame::OnActivateClick, this);
    // A second click soon after the first comes as a double click.
    m_textWindow->Bind(wxEVT_LEFT_DCLICK, &TextFrame::OnActivateClick, this);
    Bind(wxEVT_CHAR_HOOK, &TextFrame::OnActivateKey, this);
}

void TextFrame::OnActivateClick(wxMouseEvent& event)
{
    event.Skip();
    if (m_onActivate)
        m_onActivate();
}

void TextFrame::OnActivateKey(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (m_onActivate && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE))
    {
        m_onActivate();
        return;
    }
    event.Skip();
}

// A close request must not destroy the one alert window the manager reuses
// for the life of the program: the alert stays until its sender hides it.
// A request that cannot be refused only hides the window.
void TextFrame::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto())
    {
        event.Veto();
        return;
    }
    Hide();
}
