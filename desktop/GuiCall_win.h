// Running a function on the GUI thread from any thread on Windows, through
// a window message. Every message loop dispatches it, a popup menu's or a
// native dialog's as well as the toolkit's; the toolkit's own queue
// (CallAfter) waits until those loops end, and a quit asked for while the
// tray menu is open would wait for a click nobody makes.
#pragma once

#include <functional>

// Makes the window the calls go through. On the GUI thread, once the
// toolkit runs; calls made before are delivered then.
void PrepareGuiCalls();

// Any thread.
void CallOnGuiThread(std::function<void()> call);
