#pragma once

// Sends what a window manager sends when the user closes a window: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Kept apart from
// the tests because Xlib's macros clash with gtest's names.
void SendDeleteWindow(unsigned long window);
