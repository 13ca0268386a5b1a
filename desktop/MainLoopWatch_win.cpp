#include "desktop/MainLoopWatch.h"

#include <windows.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace
{

// Loops marked by NestedLoopMark; GUI thread only.
int g_marks = 0;

// Runs a function at every tick until it says no more; then it goes, in
// the idle time after the tick rather than inside it.
class RepeatTimer : public wxTimer
{
public:
    explicit RepeatTimer(std::function<bool()> again) : m_again(std::move(again)) {}
    void Notify() override
    {
        if (m_done || m_again())
            return;
        m_done = true;
        Stop();
        wxTheApp->ScheduleForDestruction(this);
    }

private:
    std::function<bool()> m_again;
    bool m_done = false;
};

BOOL CALLBACK FindVisibleDialog(HWND window, LPARAM found)
{
    wchar_t name[16] = {};
    // "#32770" is the class of every native dialog: message boxes, task
    // dialogs, the common dialogs. Each runs a loop of its own.
    if (IsWindowVisible(window) && GetClassNameW(window, name, 16) > 0 &&
        lstrcmpW(name, L"#32770") == 0)
    {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void RunEvery(std::chrono::milliseconds interval, std::function<bool()> again)
{
    // A timer's message is dispatched by whatever loop runs, a menu's or a
    // dialog's as well as the main one, as a GLib timeout is on Linux.
    (new RepeatTimer(std::move(again)))->Start(static_cast<int>(interval.count()));
}

bool InsideNestedLoop()
{
    if (g_marks > 0)
        return true;
    // A popup menu, the window menu, or a window being moved or sized.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetCurrentThreadId(), &info) &&
        (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE | GUI_INMOVESIZE)))
        return true;
    // A modal dialog of the toolkit's runs a loop of the toolkit's.
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (active && wxTheApp && active != wxTheApp->GetMainLoop())
        return true;
    bool dialog = false;
    EnumThreadWindows(GetCurrentThreadId(), FindVisibleDialog, reinterpret_cast<LPARAM>(&dialog));
    return dialog;
}

NestedLoopMark::NestedLoopMark()
{
    ++g_marks;
}

NestedLoopMark::~NestedLoopMark()
{
    --g_marks;
}
