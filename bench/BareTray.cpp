// The benchmark's yardstick for start-up: the least a wxWidgets program can
// do to have an icon in the tray. No frame, no settings, no MIDI: the
// toolkit starts, one 16x16 icon is handed to the tray, and the program
// waits to be ended.
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/dcmemory.h>
#include <wx/taskbar.h>

class BareTrayApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxBitmap bitmap(16, 16);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxRED_BRUSH);
            dc.Clear();
        }
        m_icon = new wxTaskBarIcon();
        if (!m_icon->SetIcon(wxBitmapBundle(bitmap), "bare tray"))
            return false;
        // Without a top-level window the toolkit would end the program at
        // once; the tray icon is what keeps it.
        SetExitOnFrameDelete(false);
        return true;
    }

    int OnExit() override
    {
        delete m_icon;
        return wxApp::OnExit();
    }

private:
    wxTaskBarIcon* m_icon = nullptr;
};

wxIMPLEMENT_APP(BareTrayApp);
