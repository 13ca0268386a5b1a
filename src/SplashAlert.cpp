#include "SplashAlert.h"

#include <wx/display.h>
#include <wx/log.h>

#include "textwindow.h"

namespace
{

struct ColourRow
{
    int index;
    wxColour back;
    wxColour text;
};

// Colour index -> background and text colour. The index is what the owner
// derives from the colour letter of an alert message (P R G B Y O E W K).
const ColourRow kColourTable[] = {
    {0, wxColour(255, 0, 255), wxColour(255, 255, 255)},    // P magenta
    {1, wxColour(255, 0, 0), wxColour(255, 255, 255)},      // R red
    {2, wxColour(0, 153, 0), wxColour(255, 255, 255)},      // G green, a darker one
    {3, wxColour(0, 0, 255), wxColour(255, 255, 255)},      // B blue
    {4, wxColour(255, 255, 0), wxColour(0, 0, 0)},          // Y yellow
    {5, wxColour(255, 165, 0), wxColour(0, 0, 0)},          // O orange
    {6, wxColour(127, 127, 127), wxColour(255, 255, 255)},  // E grey
    {7, wxColour(255, 255, 255), wxColour(0, 0, 0)},        // W white
    {8, wxColour(0, 0, 0), wxColour(255, 255, 255)},        // K black
};

// An index with no row yields the invalid colour, which makes the alert
// window fall back to the toolkit's default colours.
wxColour Lookup(const std::map<int, wxColour>& colours, int index)
{
    auto it = colours.find(index);
    return it == colours.end() ? wxColour() : it->second;
}

// The full area of a display, taskbar included, so a taskbar does not move
// the alert. A display removed while the program runs would leave an index
// that names nothing; the alert then goes to the primary display rather
// than half off screen around (0, 0).
wxRect DisplayGeometry(int displayIndex)
{
    if (displayIndex < 0 || static_cast<unsigned>(displayIndex) >= wxDisplay::GetCount())
        return wxDisplay().GetGeometry();
    return wxDisplay(static_cast<unsigned>(displayIndex)).GetGeometry();
}

}  // namespace

SplashAlert::SplashAlert()
{
    for (const ColourRow& row : kColourTable)
    {
        m_backColours[row.index] = row.back;
        m_textColours[row.index] = row.text;
    }
    m_frame.reset(new TextFrame(nullptr, wxID_ANY));
}

SplashAlert::~SplashAlert()
{
    m_frame.reset();
    m_backColours.clear();
    m_textColours.clear();
}

void SplashAlert::setSize(int width, int height)
{
    m_width = width;
    m_height = height;
    // A 0 keeps the current dimension until a show knows the display.
    m_frame->SetSize(-1, -1, width == 0 ? -1 : width, height == 0 ? -1 : height,
                     wxSIZE_USE_EXISTING);
}

wxPoint SplashAlert::centredOn(const wxRect& display, const wxSize& windowSize)
{
    return wxPoint(display.x + (display.width - windowSize.x) / 2,
                   display.y + (display.height - windowSize.y) / 2);
}

void SplashAlert::show(const wxString& text, int colourIndex, int displayIndex)
{
    // The alert on screen keeps its text, colours and place until hidden.
    if (m_shown)
        return;
    m_shown = true;

    m_frame->SetTextColour(Lookup(m_textColours, colourIndex));
    m_frame->SetBackColour(Lookup(m_backColours, colourIndex));

    const wxRect screen = DisplayGeometry(displayIndex);
    wxLogDebug("Screen geometry: Size / position: %d,%d / %d,%d", screen.width, screen.height,
               screen.x, screen.y);
    // 0 means the display's own width or height: both 0 cover it exactly.
    const int width = m_width == 0 ? screen.width : m_width;
    const int height = m_height == 0 ? screen.height : m_height;
    const wxPoint pos = centredOn(screen, wxSize(width, height));
    wxLogDebug("Window Size / position: %d,%d / %d,%d", width, height, pos.x, pos.y);

    m_frame->SetText(text);
    m_frame->SetTextSize(textSize);
    m_frame->SetTextFit(textFit);
    // Without wxSIZE_ALLOW_MINUS_ONE a computed coordinate of -1 would read
    // as "keep the current one" and leave the alert where the previous one
    // was, possibly on another display. The flag concerns the position only:
    // the width and height keep their usual meaning.
    m_frame->SetSize(pos.x, pos.y, width, height, wxSIZE_AUTO | wxSIZE_ALLOW_MINUS_ONE);
    // Centred for the size the window really has, should that differ from
    // the one asked for (a size the toolkit or the display cannot give).
    const wxSize real = m_frame->GetSize();
    if (real != wxSize(width, height))
    {
        const wxPoint moved = centredOn(screen, real);
        wxLogDebug("Window Size / position: %d,%d / %d,%d", real.x, real.y, moved.x, moved.y);
        m_frame->SetSize(moved.x, moved.y, -1, -1, wxSIZE_USE_EXISTING | wxSIZE_ALLOW_MINUS_ONE);
    }
    // A hide that came before the X server reported the previous show as
    // mapped leaves the toolkit believing the window is still shown, and
    // it would then take this show for a no-op: tell it otherwise first.
    if (m_frame->IsShown())
        m_frame->Show(false);
    m_frame->Show(true);
}

void SplashAlert::hide()
{
    m_shown = false;
    m_frame->Show(false);
}
