#include "tray/AppIcon.h"

#include <wx/toplevel.h>

// The icon resource "aaaa" of palisar.rc, in the sizes it holds.

wxIconBundle LoadAppIcons()
{
    return wxIconBundle(wxICON(aaaa));
}

wxIcon LoadAppIcon(int size)
{
    if (size <= 0)
        return wxICON(aaaa);
    return wxIcon("aaaa", wxBITMAP_TYPE_ICO_RESOURCE, size, size);
}

void GiveAppIcon(wxTopLevelWindow& window)
{
    window.SetIcon(LoadAppIcon(0));
}
