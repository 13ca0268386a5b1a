#include "display/TextFit.h"

#include <algorithm>
#include <cmath>

namespace
{

bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t';
}

// A wrapped line as a piece of its paragraph, with the width the prefix
// measurement gives it.
struct Piece
{
    wxString text;
    int width = 0;
};

// Greedy breaking of one paragraph (no line feed inside). One prefix
// measurement serves every candidate line: the width of characters i..j-1
// is widths[j-1] - widths[i-1]. Kerning across the cut is ignored here; the
// lines that end up drawn are measured whole afterwards.
void WrapParagraph(const wxString& p, int width, int pointSize, TextMeasurer& measurer,
                   std::vector<int>& widths, std::vector<Piece>& out)
{
    const size_t before = out.size();
    const size_t n = p.length();
    if (n > 0)
    {
        measurer.PrefixWidths(p, pointSize, widths);
        widths.resize(n, widths.empty() ? 0 : widths.back());
    }
    auto span = [&](size_t from, size_t to) {
        if (to <= from)
            return 0;
        return widths[to - 1] - (from > 0 ? widths[from - 1] : 0);
    };

    size_t lineStart = 0, lineEnd = 0;
    bool open = false;
    size_t i = 0;
    while (i < n)
    {
        while (i < n && IsBlank(p[i]))
            ++i;
        if (i == n)
            break;
        size_t wordEnd = i;
        while (wordEnd < n && !IsBlank(p[wordEnd]))
            ++wordEnd;

        // The word joins the open line, with the blanks before it, if the
        // whole fits; otherwise the open line ends at its last word.
        if (open && span(lineStart, wordEnd) <= width)
        {
            lineEnd = wordEnd;
            i = wordEnd;
            continue;
        }
        if (open)
        {
            out.push_back({p.substr(lineStart, lineEnd - lineStart), span(lineStart, lineEnd)});
            open = false;
        }
        // A word wider than a whole line is cut between characters; at
        // least one character goes on each line, so this always ends.
        size_t from = i;
        while (from < wordEnd && span(from, wordEnd) > width)
        {
            size_t to = from + 1;
            while (to < wordEnd && span(from, to + 1) <= width)
                ++to;
            out.push_back({p.substr(from, to - from), span(from, to)});
            from = to;
        }
        // What is left of the word opens a line that later words may join.
        if (from < wordEnd)
        {
            lineStart = from;
            lineEnd = wordEnd;
            open = true;
        }
        i = wordEnd;
    }
    if (open)
        out.push_back({p.substr(lineStart, lineEnd - lineStart), span(lineStart, lineEnd)});
    // A paragraph of nothing (or only blanks) still takes its line, so
    // "A\n\nB" keeps its gap.
    if (out.size() == before)
        out.push_back({wxString(), 0});
}

std::vector<Piece> Wrap(const wxString& text, int width, int pointSize, TextMeasurer& measurer)
{
    std::vector<Piece> lines;
    if (text.empty())
        return lines;
    std::vector<int> widths;
    wxString paragraph;
    for (wxUniChar c : text)
    {
        if (c == '\r')
            continue;
        if (c == '\n')
        {
            WrapParagraph(paragraph, width, pointSize, measurer, widths, lines);
            paragraph.clear();
        }
        else
        {
            paragraph += c;
        }
    }
    WrapParagraph(paragraph, width, pointSize, measurer, widths, lines);
    return lines;
}

// One size tried: the lines, and whether they all fit the area.
struct Attempt
{
    int pointSize = 0;
    int lineHeight = 0;
    std::vector<Piece> lines;
    bool fits = false;
};

Attempt TryAt(const wxString& text, const FitArea& area, int pointSize, TextMeasurer& measurer)
{
    Attempt a;
    a.pointSize = pointSize;
    a.lineHeight = measurer.LineHeight(pointSize);
    a.lines = Wrap(text, area.width, pointSize, measurer);
    if (static_cast<long long>(a.lines.size()) * a.lineHeight > area.height)
        return a;
    // Whole lines measured as they will be drawn, which may differ from
    // the sum of their parts by a pixel of kerning.
    a.fits = true;
    for (Piece& line : a.lines)
    {
        line.width = line.text.empty() ? 0 : measurer.Width(line.text, pointSize);
        if (line.width > area.width)
            a.fits = false;
    }
    return a;
}

// A first guess of the fitting size, from the text at the size that did
// not fit: lengths and heights scale with the point size, and each
// paragraph wastes about half a line at its end. Only a starting point for
// the search.
int Estimate(const Attempt& tooBig, const FitArea& area, int paragraphs)
{
    double length = 0;
    for (const Piece& line : tooBig.lines)
        length += line.width;
    const double lh = std::max(1, tooBig.lineHeight);
    if (area.width <= 0 || area.height <= 0)
        return 0;
    // f^2 * length * lh / width + f * paragraphs * lh / 2 <= height
    const double a = length * lh / area.width;
    const double b = paragraphs * lh / 2.0;
    const double c = area.height;
    const double f = a > 0 ? (-b + std::sqrt(b * b + 4 * a * c)) / (2 * a) : c / (paragraphs * lh);
    return static_cast<int>(std::floor(tooBig.pointSize * f));
}

FitLayout Place(const Attempt& a, const FitArea& area)
{
    FitLayout layout;
    layout.pointSize = a.pointSize;
    layout.lineHeight = a.lineHeight;
    const int blockHeight = static_cast<int>(a.lines.size()) * a.lineHeight;
    int y = area.top + (area.height - blockHeight) / 2;
    for (const Piece& line : a.lines)
    {
        layout.lines.push_back(
            {line.text, area.left + (area.width - line.width) / 2, y, line.width});
        y += a.lineHeight;
    }
    return layout;
}

}  // namespace

FitArea TextFitArea(int clientWidth, int clientHeight)
{
    // 4 %, rounded up, and never under 8 px.
    const int marginX = std::max(8, (std::max(clientWidth, 0) * 4 + 99) / 100);
    const int marginY = std::max(8, (std::max(clientHeight, 0) * 4 + 99) / 100);
    return {marginX, marginY, std::max(0, clientWidth - 2 * marginX),
            std::max(0, clientHeight - 2 * marginY)};
}

std::vector<wxString> WrapText(const wxString& text, int width, int pointSize,
                               TextMeasurer& measurer)
{
    std::vector<wxString> out;
    for (Piece& line : Wrap(text, width, pointSize, measurer))
        out.push_back(std::move(line.text));
    return out;
}

FitLayout FitText(const wxString& text, int clientWidth, int clientHeight, int textSize,
                  TextMeasurer& measurer)
{
    const FitArea area = TextFitArea(clientWidth, clientHeight);
    const int start = std::max(textSize, 1);
    const int floor = std::min(kTextFitMinPointSize, start);

    Attempt first = TryAt(text, area, start, measurer);
    if (first.fits)
        return Place(first, area);

    // The largest fitting size lies in [floor, start - 1]. `good` is the
    // largest size seen to fit (floor - 1 while none has), `bad` the
    // smallest seen not to. The first probe is the estimate and the next
    // its neighbour, which usually settles it in two; the rest is bisection.
    Attempt best;
    int good = floor - 1;
    int bad = start;
    if (start > floor)
    {
        int paragraphs = 1;
        for (wxUniChar c : text)
            if (c == '\n')
                ++paragraphs;
        int probe = std::clamp(Estimate(first, area, paragraphs), floor, bad - 1);
        bool fromEstimate = true;
        while (bad - good > 1)
        {
            Attempt a = TryAt(text, area, probe, measurer);
            if (a.fits)
            {
                good = probe;
                best = std::move(a);
            }
            else
            {
                bad = probe;
            }
            if (bad - good <= 1)
                break;
            if (fromEstimate)
            {
                fromEstimate = false;
                probe = good == probe ? probe + 1 : probe - 1;
            }
            else
            {
                probe = good + (bad - good) / 2;
            }
            probe = std::clamp(probe, good + 1, bad - 1);
        }
        if (good >= floor)
            return Place(best, area);
    }

    // Not even the smallest size fits: keep the lines that do, and end
    // the last of them with an ellipsis so the cut shows.
    Attempt small = floor == start ? std::move(first) : TryAt(text, area, floor, measurer);
    const size_t visible =
        std::max<size_t>(1, small.lineHeight > 0 ? area.height / small.lineHeight : 1);
    bool truncated = false;
    if (small.lines.size() > visible)
    {
        small.lines.resize(visible);
        wxString last = small.lines.back().text;
        const wxString ellipsis(wxUniChar(0x2026));
        for (;;)
        {
            while (!last.empty() && IsBlank(last.Last()))
                last.RemoveLast();
            if (last.empty() || measurer.Width(last + ellipsis, floor) <= area.width)
                break;
            last.RemoveLast();
        }
        small.lines.back().text = last + ellipsis;
        truncated = true;
    }
    for (Piece& line : small.lines)
        line.width = line.text.empty() ? 0 : measurer.Width(line.text, floor);
    FitLayout layout = Place(small, area);
    layout.truncated = truncated;
    return layout;
}
