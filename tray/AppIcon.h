#pragma once
#include <wx/icon.h>
#include <wx/iconbndl.h>

// The application icon "aaaa": every size it comes in, and one size of it
// (0 for the platform's default size).
wxIconBundle LoadAppIcons();
wxIcon LoadAppIcon(int size);

class wxTopLevelWindow;
// Gives `window` the application icon as the platform takes it.
void GiveAppIcon(wxTopLevelWindow& window);
