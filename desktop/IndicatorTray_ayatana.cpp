#include "DesktopTray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <string>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/image.h>

#include "Autostart.h"
#include "SingleInstance.h"

namespace
{

// The StatusNotifierItem carries an icon name, not pixels: the installed
// theme's icon, or the image beside the program in a build tree; only a
// program copied elsewhere writes its own image to a file in the runtime
// directory (removed again at exit).
class IndicatorTray : public DesktopTray
{
public:
    explicit IndicatorTray(const TrayCommands& commands) : m_commands(commands)
    {
        m_indicator =
            app_indicator_new("palisar", "palisar", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        BuildMenu();
    }

    ~IndicatorTray() override
    {
        // The item leaves the tray with the last reference.
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(m_indicator);
        if (!m_iconFile.empty())
            unlink(m_iconFile.c_str());
    }

    bool SetIcon(const wxIcon& icon, const wxString& tooltip) override
    {
        GtkIconTheme* theme = gtk_icon_theme_get_default();
        const std::string exe = RunningExecutable();
        const std::string exeDir = exe.substr(0, exe.rfind('/'));
        if (theme && gtk_icon_theme_has_icon(theme, "palisar"))
        {
            // Installed: the theme's icon, at whatever size the host draws.
        }
        else if (access((exeDir + "/palisar.png").c_str(), R_OK) == 0)
        {
            // The build tree keeps the image beside the program.
            app_indicator_set_icon_theme_path(m_indicator, exeDir.c_str());
            app_indicator_set_icon_full(m_indicator, "palisar", "Palisar");
        }
        else
        {
            UseOwnImage(icon);
        }
        SetTooltip(tooltip);
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
        return true;
    }

    void SetTooltip(const wxString& tooltip) override
    {
        // The item has no tooltip of its own; hosts show its title there.
        app_indicator_set_title(m_indicator, tooltip.utf8_str());
    }

private:
    void UseOwnImage(const wxIcon& icon)
    {
        const std::string dir = InstanceDirectory();
        if (dir.empty() || !icon.IsOk())
            return;
        const std::string name = "palisar-icon-" + std::to_string(getpid());
        m_iconFile = dir + "/" + name + ".png";
        wxBitmap bitmap;
        bitmap.CopyFromIcon(icon);
        if (!bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(m_iconFile), wxBITMAP_TYPE_PNG))
        {
            m_iconFile.clear();
            return;
        }
        app_indicator_set_icon_theme_path(m_indicator, dir.c_str());
        app_indicator_set_icon_full(m_indicator, name.c_str(), "Palisar");
    }

    void BuildMenu()
    {
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* title = gtk_menu_item_new_with_label("Velmar's Palisar");
        gtk_widget_set_sensitive(title, FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), title);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());

        m_startAtLogin = gtk_check_menu_item_new_with_label("Start at login");
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_startAtLogin),
                                       m_commands.startsAtLogin());
        m_toggledHandler = g_signal_connect(m_startAtLogin, "toggled",
                                            G_CALLBACK(&IndicatorTray::OnStartAtLogin), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), m_startAtLogin);

        GtkWidget* exit = gtk_menu_item_new_with_mnemonic("E_xit");
        g_signal_connect(exit, "activate", G_CALLBACK(&IndicatorTray::OnExit), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), exit);

        // Each time the menu is about to open, the check mark is read again
        // from the file, which a script may have changed meanwhile.
        g_signal_connect(menu, "show", G_CALLBACK(&IndicatorTray::OnMenuShown), this);
        gtk_widget_show_all(menu);
        app_indicator_set_menu(m_indicator, GTK_MENU(menu));
    }

    void ShowStartAtLogin()
    {
        g_signal_handler_block(m_startAtLogin, m_toggledHandler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_startAtLogin),
                                       m_commands.startsAtLogin());
        g_signal_handler_unblock(m_startAtLogin, m_toggledHandler);
    }

    static void OnStartAtLogin(GtkCheckMenuItem* item, gpointer self)
    {
        auto* tray = static_cast<IndicatorTray*>(self);
        tray->m_commands.setStartAtLogin(gtk_check_menu_item_get_active(item));
        tray->ShowStartAtLogin();
    }

    static void OnMenuShown(GtkWidget*, gpointer self)
    {
        static_cast<IndicatorTray*>(self)->ShowStartAtLogin();
    }

    static void OnExit(GtkMenuItem*, gpointer self)
    {
        static_cast<IndicatorTray*>(self)->m_commands.exit();
    }

    TrayCommands m_commands;
    AppIndicator* m_indicator = nullptr;
    GtkWidget* m_startAtLogin = nullptr;
    gulong m_toggledHandler = 0;
    std::string m_iconFile;
};

}  // namespace

std::unique_ptr<DesktopTray> CreateIndicatorTray(const TrayCommands& commands)
{
    return std::make_unique<IndicatorTray>(commands);
}
