#pragma once
#include <vector>
#include <wx/string.h>

// How wide a text is at a point size of the alert's bold face. The alert
// window answers with its device context; tests answer with fixed metrics.
class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    // Distance from the top of one line to the top of the next, in pixels.
    virtual int LineHeight(int pointSize) = 0;
    // Width of `text` drawn as one line, in pixels.
    virtual int Width(const wxString& text, int pointSize) = 0;
    // widths[i] = width of the first i + 1 characters of `text`, all in one
    // measurement: far cheaper than measuring every candidate line.
    virtual void PrefixWidths(const wxString& text, int pointSize, std::vector<int>& widths) = 0;
};

// One line of a fitted text, placed in the client area.
struct FitLine
{
    wxString text;
    int x = 0;      // left edge of the line's text
    int y = 0;      // top of the line
    int width = 0;  // as measured
};

struct FitLayout
{
    int pointSize = 0;
    int lineHeight = 0;
    std::vector<FitLine> lines;
    // Even the smallest size did not fit: lines were dropped and the last
    // one shown ends with an ellipsis.
    bool truncated = false;
};

// Area the text may use: the client area less a margin of max(8 px, 4 %)
// on each side, measured on the width for left and right and on the height
// for top and bottom.
struct FitArea
{
    int left = 0, top = 0, width = 0, height = 0;
};
FitArea TextFitArea(int clientWidth, int clientHeight);

// Smallest point size the search goes down to.
constexpr int kTextFitMinPointSize = 6;

// Breaks `text` into lines no wider than `width` at `pointSize`: at blanks,
// always at a line feed (a carriage return is dropped), and between
// characters inside a word wider than a whole line. Blanks at either end
// of a line are dropped (those inside it stay); an empty paragraph is an
// empty line. An empty text has no lines.
std::vector<wxString> WrapText(const wxString& text, int width, int pointSize,
                               TextMeasurer& measurer);

// Lays `text` out in a client area of `clientWidth` x `clientHeight`: the
// largest point size from `textSize` down that fits the whole text in the
// margins (found by a search, never larger than `textSize`), each line
// centred, the block centred vertically. If the smallest size does not fit
// either, the text is cut after the last line that fits, which ends in "…".
FitLayout FitText(const wxString& text, int clientWidth, int clientHeight, int textSize,
                  TextMeasurer& measurer);
