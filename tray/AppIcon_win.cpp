// The application icon from the program's own ICON resource "aaaa".
#include "tray/AppIcon.h"

#include <windows.h>
#include <wx/msw/private.h>

wxIconBundle LoadAppIcons()
{
    // Every size the resource holds; Windows picks for the title bar and
    // the task switcher.
    return wxIconBundle("aaaa", wxGetInstance());
}

wxIcon LoadAppIcon(int size)
{
    if (size <= 0)
        return wxICON(aaaa);
    return wxIcon("aaaa", wxBITMAP_TYPE_ICO_RESOURCE, size, size);
}
