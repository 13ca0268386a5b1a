#pragma once
// Helpers shared by the splash display tests: reading the alert window
// from outside (X11), finding the ink of the text, and catching log lines.
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>
#include <wx/colour.h>
#include <wx/log.h>

#include "X11Probe.h"

// Lets gtest print a colour as its RGBA values rather than its bytes.
inline void PrintTo(const wxColour& c, std::ostream* os)
{
    *os << (c.IsOk() ? c.GetAsString(wxC2S_CSS_SYNTAX).ToStdString() : std::string("(invalid)"));
}

namespace splashtest
{

inline testsupport::Rgb ToRgb(const wxColour& c)
{
    return {c.Red(), c.Green(), c.Blue()};
}

// The alert window as the X server sees it: the one mapped, ordinary
// top-level window of this test process.
inline std::optional<testsupport::XWin> ShownAlert(testsupport::X11Probe& probe)
{
    return probe.ShownTopLevelOf(static_cast<long>(getpid()));
}

struct Box
{
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool empty() const { return right < left; }
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
};

// A rectangle of the screen, captured once, asked about afterwards.
struct Shot
{
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<testsupport::Rgb> pixels;

    static Shot Take(testsupport::X11Probe& probe, int x, int y, int width, int height)
    {
        return {x, y, width, height, probe.Capture(x, y, width, height)};
    }
    const testsupport::Rgb& at(int col, int row) const
    {
        return pixels[static_cast<size_t>(row) * width + col];
    }
    int count(const testsupport::Rgb& colour) const
    {
        return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour));
    }
    // Bounding box, relative to the shot, of every pixel that is not
    // `background`: glyphs and their anti-aliased edges.
    Box ink(const testsupport::Rgb& background) const
    {
        Box box{width, height, -1, -1};
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                if (at(col, row) != background)
                {
                    box.left = std::min(box.left, col);
                    box.right = std::max(box.right, col);
                    box.top = std::min(box.top, row);
                    box.bottom = std::max(box.bottom, row);
                }
        return box;
    }
};

// Collects log lines while it lives, with debug lines enabled, and puts
// the previous log target and level back afterwards.
class LogCapture : public wxLog
{
public:
    LogCapture() : m_level(wxLog::GetLogLevel())
    {
        wxLog::SetLogLevel(wxLOG_Debug);
        m_previous = wxLog::SetActiveTarget(this);
    }
    ~LogCapture() override
    {
        wxLog::SetActiveTarget(m_previous);
        wxLog::SetLogLevel(m_level);
    }
    bool contains(const std::string& line) const
    {
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }
    // Lines that begin with `prefix`, oldest first.
    std::vector<std::string> starting(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : m_lines)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    void clear() { m_lines.clear(); }

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        m_lines.push_back(msg.ToStdString());
    }

private:
    wxLog* m_previous = nullptr;
    wxLogLevel m_level;
    std::vector<std::string> m_lines;
};

}  // namespace splashtest
