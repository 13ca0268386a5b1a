// The platform's part of the orderly exit: what Windows shows with a loop
// of its own.
#include "desktop/OrderlyExit.h"

#include <windows.h>

namespace
{

BOOL CALLBACK CloseDialog(HWND window, LPARAM)
{
    wchar_t name[16] = {};
    // A native message box or task dialog ends its loop on WM_CLOSE, as
    // when its close box is clicked.
    if (IsWindowVisible(window) && GetClassNameW(window, name, 16) > 0 &&
        lstrcmpW(name, L"#32770") == 0)
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

void ClosePlatformPopups()
{
    // What Escape does to the menu on screen: it closes and its loop ends.
    EndMenu();
    EnumThreadWindows(GetCurrentThreadId(), CloseDialog, 0);
}
