#include "tray/AppIcon.h"

// The icon as PNG images built into the program, every size drawn: X11
// desktops have no icon resources.
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>

#include "AppIconData.h"

static wxIcon IconFromPng(const AppIconImage& image)
{
    // The application registers every handler at start; code that loads the
    // icon earlier, or without the application, still needs PNG.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream in(image.png, image.length);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(wxImage(in, wxBITMAP_TYPE_PNG)));
    return icon;
}

wxIconBundle LoadAppIcons()
{
    wxIconBundle bundle;
    for (int i = 0; i < g_appIconImageCount; ++i)
        bundle.AddIcon(IconFromPng(g_appIconImages[i]));
    return bundle;
}

wxIcon LoadAppIcon(int size)
{
    // Without a size, take the one a window manager usually shows.
    const int wanted = size > 0 ? size : 32;
    for (int i = 0; i < g_appIconImageCount; ++i)
        if (g_appIconImages[i].size == wanted)
            return IconFromPng(g_appIconImages[i]);
    return LoadAppIcons().GetIcon(wanted);
}

void GiveAppIcon(wxTopLevelWindow& window)
{
    // Window managers here choose from all sizes themselves.
    window.SetIcons(LoadAppIcons());
}
