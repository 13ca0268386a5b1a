#include "tray/AppIcon.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

#ifndef __WXMSW__
#include "AppIconData.h"
#endif

#ifdef __WXMSW__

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

#else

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

#endif
