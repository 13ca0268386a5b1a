/*
 * A function travels as a heap pointer in a posted message, and the window procedure runs and
 * frees it on the thread that made the window. Until that window exists, pointers wait in g_early.
 * g_lock guards both, so no call slips in between the check and the hand-over.
 */
#include "desktop/GuiCall_win.h"

#include <mutex>
#include <vector>
#include <windows.h>

namespace
{

constexpr UINT kCall = WM_APP + 1;

std::mutex g_lock;
HWND g_window = nullptr;
std::vector<std::function<void()>*> g_early;

LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM, LPARAM data)
{
    if (message != kCall)
        return DefWindowProcW(window, message, 0, data);
    auto* call = reinterpret_cast<std::function<void()>*>(data);
    (*call)();
    delete call;
    return 0;
}

// Takes ownership: OnMessage frees a call after running it, and one the queue refuses is freed
// here without running.
void Post(std::function<void()>* call)
{
    if (!PostMessageW(g_window, kCall, 0, reinterpret_cast<LPARAM>(call)))
        delete call;
}

}  // namespace

void PrepareGuiCalls()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_window)
        return;
    WNDCLASSW type = {};
    type.lpfnWndProc = OnMessage;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"PalisarGuiCalls";
    RegisterClassW(&type);
    // Message-only: never shown, and not among the windows a close request
    // to the program's windows reaches.
    g_window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               type.hInstance, nullptr);
    // Posted, not run here: g_lock is held, and a call that used CallOnGuiThread would lock it
    // again.
    for (auto* call : g_early)
        Post(call);
    g_early.clear();
}

void CallOnGuiThread(std::function<void()> call)
{
    auto* held = new std::function<void()>(std::move(call));
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_window)
        Post(held);
    else
        g_early.push_back(held);
}
