// The platform's part of the orderly exit: what GTK shows with a loop of
// its own.
#include "desktop/OrderlyExit.h"

#include <gtk/gtk.h>

void ClosePlatformPopups()
{
    GList* windows = gtk_window_list_toplevels();
    // Closing one can destroy it (and others): hold them while looking.
    for (GList* it = windows; it; it = it->next)
        g_object_ref(it->data);
    for (GList* it = windows; it; it = it->next)
    {
        GtkWidget* window = GTK_WIDGET(it->data);
        if (!gtk_widget_get_visible(window))
            continue;
        // A popup menu lives in a popup window of its own. Deactivating it
        // is what Escape does: the menu closes and its loop ends.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU(child))
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
        // A native message box runs until it has a response; this is the
        // one closing its window gives.
        else if (GTK_IS_DIALOG(window))
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
    }
    g_list_free_full(windows, g_object_unref);
}
