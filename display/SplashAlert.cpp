#include "display/SplashAlert.h"

#include <wx/display.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <functional>

#include "display/textwindow.h"

namespace
{

wxColour ToColour(RgbColour colour)
{
    return wxColour(colour.red, colour.green, colour.blue);
}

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

// Runs the manager's blink step on each tick; the manager is a plain class
// with no event handler of its own.
class BlinkTimer : public wxTimer
{
public:
    explicit BlinkTimer(std::function<void()> tick) : m_tick(std::move(tick)) {}
    void Notify() override { m_tick(); }

private:
    std::function<void()> m_tick;
};

}  // namespace

SplashAlert::SplashAlert()
{
    for (int index = 0; index < ColourCount; ++index)
    {
        const ColourPair colours = BuiltInColours(index);
        m_backColours[index] = ToColour(colours.fill);
        m_textColours[index] = ToColour(colours.text);
    }
    m_frames.emplace_back(new TextFrame(nullptr, wxID_ANY));
    m_blinkTimer = std::make_unique<BlinkTimer>([this] { onBlink(); });
}

SplashAlert::~SplashAlert()
{
    m_blinkTimer.reset();
    m_frames.clear();
    m_backColours.clear();
    m_textColours.clear();
}

void SplashAlert::setSize(int width, int height)
{
    m_width = width;
    m_height = height;
    // A 0 keeps the current dimension until a show knows the display.
    for (const auto& frame : m_frames)
        frame->SetSize(-1, -1, width == 0 ? -1 : width, height == 0 ? -1 : height,
                       wxSIZE_USE_EXISTING);
}

void SplashAlert::setColours(int colourIndex, const wxColour& fill, const wxColour& text)
{
    m_backColours[colourIndex] = fill;
    m_textColours[colourIndex] = text;
}

std::vector<TextFrame*> SplashAlert::frames() const
{
    std::vector<TextFrame*> all;
    for (const auto& frame : m_frames)
        all.push_back(frame.get());
    return all;
}

wxPoint SplashAlert::centredOn(const wxRect& display, const wxSize& windowSize)
{
    return wxPoint(display.x + (display.width - windowSize.x) / 2,
                   display.y + (display.height - windowSize.y) / 2);
}

void SplashAlert::show(const wxString& text, int colourIndex, int displayIndex)
{
    show(AlertLook{text, colourIndex, AlertOptions()}, displayIndex);
}

std::vector<int> SplashAlert::displaysFor(const DisplayChoice& choice, int displayIndex) const
{
    const int count = static_cast<int>(wxDisplay::GetCount());
    const bool all = choice.kind == DisplayChoice::Kind::All ||
                     (choice.kind == DisplayChoice::Kind::Default && allDisplays);
    if (all && count > 0)
    {
        std::vector<int> every;
        for (int index = 0; index < count; ++index)
            every.push_back(index);
        return every;
    }
    if (choice.kind == DisplayChoice::Kind::One)
    {
        // Counted from 1 like DisplayNumber; out of range is the first.
        const int index = choice.number - 1;
        return {index >= 0 && index < count ? index : 0};
    }
    return {displayIndex};
}

void SplashAlert::show(const AlertLook& look, int displayIndex)
{
    // The alert on screen keeps its text, colours and place until hidden.
    if (m_shown)
        return;
    m_shown = true;

    wxColour fill, text;
    if (look.options.fill)
    {
        fill = ToColour(*look.options.fill);
        text = ToColour(ContrastingTextColour(*look.options.fill));
    }
    else
    {
        fill = Lookup(m_backColours, look.colourIndex);
        text = Lookup(m_textColours, look.colourIndex);
    }
    const int blinkCount = look.options.blinks.value_or(blinks);
    // Blinking starts inverted, so the first frame drawn is already the
    // first blink: nothing waits for the timer.
    m_blinkPhasesLeft = blinkCount > 0 ? 2 * blinkCount - 1 : 0;
    const bool inverted = m_blinkPhasesLeft > 0;

    const std::vector<int> displays = displaysFor(look.options.display, displayIndex);
    while (m_frames.size() < displays.size())
        m_frames.emplace_back(new TextFrame(nullptr, wxID_ANY));
    m_framesShown = displays.size();
    for (size_t i = 0; i < displays.size(); ++i)
        showOn(*m_frames[i], DisplayGeometry(displays[i]), fill, text, look.text, inverted);
    if (inverted)
        m_blinkTimer->Start(BlinkPhaseMilliseconds);
}

void SplashAlert::showOn(TextFrame& frame, const wxRect& screen, const wxColour& fill,
                         const wxColour& text, const wxString& words, bool inverted)
{
    AlertFace face;
    face.fill = fill;
    face.textColour = text;
    face.text = words;
    face.inverted = inverted;
    frame.SetFace(face);

    wxLogDebug("Screen geometry: Size / position: %d,%d / %d,%d", screen.width, screen.height,
               screen.x, screen.y);
    // 0 means the display's own width or height: both 0 cover it exactly.
    const int width = m_width == 0 ? screen.width : m_width;
    const int height = m_height == 0 ? screen.height : m_height;
    const wxPoint pos = centredOn(screen, wxSize(width, height));
    wxLogDebug("Window Size / position: %d,%d / %d,%d", width, height, pos.x, pos.y);

    frame.SetTextSize(textSize);
    frame.SetTextFit(textFit);
    // Without wxSIZE_ALLOW_MINUS_ONE a computed coordinate of -1 would read
    // as "keep the current one" and leave the alert where the previous one
    // was, possibly on another display. The flag concerns the position only:
    // the width and height keep their usual meaning.
    frame.SetSize(pos.x, pos.y, width, height, wxSIZE_AUTO | wxSIZE_ALLOW_MINUS_ONE);
    // Centred for the size the window really has, should that differ from
    // the one asked for (a size the toolkit or the display cannot give).
    const wxSize real = frame.GetSize();
    if (real != wxSize(width, height))
    {
        const wxPoint moved = centredOn(screen, real);
        wxLogDebug("Window Size / position: %d,%d / %d,%d", real.x, real.y, moved.x, moved.y);
        frame.SetSize(moved.x, moved.y, -1, -1, wxSIZE_USE_EXISTING | wxSIZE_ALLOW_MINUS_ONE);
    }
    // A hide that came before the X server reported the previous show as
    // mapped leaves the toolkit believing the window is still shown, and
    // it would then take this show for a no-op: tell it otherwise first.
    if (frame.IsShown())
        frame.Show(false);
    frame.Show(true);
}

void SplashAlert::onBlink()
{
    if (m_blinkPhasesLeft <= 0)
    {
        m_blinkTimer->Stop();
        return;
    }
    --m_blinkPhasesLeft;
    // Inverted while an odd number of changes is left, so the last one
    // leaves the alert as normal.
    const bool inverted = m_blinkPhasesLeft % 2 == 1;
    for (size_t i = 0; i < m_framesShown; ++i)
        m_frames[i]->SetInverted(inverted);
    if (m_blinkPhasesLeft == 0)
        m_blinkTimer->Stop();
}

void SplashAlert::hide()
{
    m_shown = false;
    m_blinkTimer->Stop();
    m_blinkPhasesLeft = 0;
    for (const auto& frame : m_frames)
    {
        frame->Show(false);
        frame->SetInverted(false);
    }
    m_framesShown = 0;
}
