#pragma once

// Ends the program the orderly way, whoever asks: a shutdown signal,
// palisar --quit, Exit in either tray's menu. The main frame is closed and
// its destructor stops the listening, the port and the tray icon.
//
// A popup menu or a modal dialog that is open runs a loop of its own, and
// the code that opened it still needs the objects it came from once that
// loop ends: the tray icon's menu returns into the tray icon. Closing the
// frame from inside such a loop frees them under it and leaves the program
// waiting for a click that then crashes it. So an open menu or dialog is
// closed first, and the frame only once the loops have ended.
//
// GUI thread only. A second request while one is under way changes
// nothing.
void RequestOrderlyExit();

// Closes the popup menus and the dialogs that the toolkit shows natively
// (its message boxes); the platform's part of the above.
void ClosePlatformPopups();
