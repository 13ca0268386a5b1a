// The alert window on an X server under GTK: after the toolkit's first
// show, the widget stays shown and mapped as far as GTK knows, and only its
// native window goes on and off the screen. GDK keeps its own record of
// that window's state, so it keeps painting it when it is exposed and stops
// when it is withdrawn, and the window manager sees a window withdrawn and
// mapped again, with the hints GDK writes before every map.
#include "display/AlertSurface.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

namespace
{

class GtkAlertSurface : public AlertSurface
{
public:
    explicit GtkAlertSurface(wxTopLevelWindow& frame) : m_frame(frame) {}

    bool Map() override
    {
        GdkWindow* window = ShownWindow();
        if (!window)
            return false;
        // The toolkit turns focus on map back on each time the window is
        // mapped, so it is turned off before each map.
        gdk_window_set_focus_on_map(window, FALSE);
        gdk_window_show(window);
        Flush();
        return true;
    }

    bool Unmap() override
    {
        GdkWindow* window = ShownWindow();
        if (!window)
            return false;
        gdk_window_hide(window);
        Flush();
        return true;
    }

    void Flush() override
    {
        if (GtkWidget* widget = Widget())
            gdk_display_flush(gtk_widget_get_display(widget));
    }

    void BeforeToolkitShow() override
    {
        if (GtkWidget* widget = Widget())
            gtk_window_set_focus_on_map(GTK_WINDOW(widget), FALSE);
    }

    void LeaveNextShowToToolkit() override
    {
        // Its native window is withdrawn already; now GTK hides it too.
        GtkWidget* widget = Widget();
        if (widget && gtk_widget_get_visible(widget))
            gtk_widget_hide(widget);
    }

private:
    GtkWidget* Widget() const { return GTK_WIDGET(m_frame.GetHandle()); }

    // The window's native window on an X server, while GTK has the widget
    // shown; nothing when GTK would have to show it first (on another
    // backend, the toolkit shows it every time).
    GdkWindow* ShownWindow() const
    {
        GtkWidget* widget = Widget();
        if (!widget || !gtk_widget_get_visible(widget) || !gtk_widget_get_mapped(widget))
            return nullptr;
        GdkWindow* window = gtk_widget_get_window(widget);
        return window && GDK_IS_X11_WINDOW(window) ? window : nullptr;
    }

    wxTopLevelWindow& m_frame;
};

}  // namespace

std::unique_ptr<AlertSurface> MakeAlertSurface(wxTopLevelWindow& frame)
{
    return std::make_unique<GtkAlertSurface>(frame);
}
