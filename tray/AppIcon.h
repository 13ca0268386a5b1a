#pragma once
#include <wx/icon.h>
#include <wx/iconbndl.h>

// The application icon "aaaa": every size it comes in, and one size of it
// (0 for the platform's default size).
wxIconBundle LoadAppIcons();
wxIcon LoadAppIcon(int size);
