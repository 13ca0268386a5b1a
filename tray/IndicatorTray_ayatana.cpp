#include "tray/DesktopTray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <string>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/image.h>

#include "desktop/Autostart.h"
#include "desktop/SingleInstance.h"

namespace
{

// The StatusNotifierItem carries an icon name, not pixels: the installed
// theme's icon, or the image beside the program in a build tree; only a
// program copied elsewhere writes its own image to a file in the runtime
// directory (removed again at exit).
class IndicatorTray : public DesktopTray
{
public:
    explicit IndicatorTray(TrayMenuSource source) : m_source(std::move(source))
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

    void MenuChanged() override { BuildMenu(); }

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
        m_startAtLogin = nullptr;
        GtkWidget* menu = BuildGtkMenu(m_source());
        // Each time the menu is about to open, the check mark is read again
        // from the file, which a script may have changed meanwhile.
        g_signal_connect(menu, "show", G_CALLBACK(&IndicatorTray::OnMenuShown), this);
        gtk_widget_show_all(menu);
        // The item holds the menu from here on; the one it held before goes.
        app_indicator_set_menu(m_indicator, GTK_MENU(menu));
    }

    // GTK takes mnemonics with "_" where the model has "&"; a "_" of the
    // text itself is doubled.
    static std::string GtkLabel(const wxString& label)
    {
        wxString out;
        for (size_t i = 0; i < label.length(); ++i)
        {
            const wxUniChar c = label[i];
            if (c == '&' && i + 1 < label.length())
                out += label[++i] == '&' ? wxString("&") : "_" + wxString(label[i]);
            else if (c == '_')
                out += "__";
            else
                out += c;
        }
        return std::string(out.utf8_str());
    }

    // The action runs once the menu's own handling is over; it is owned by
    // the widget and goes with it.
    static void Connect(GtkWidget* widget, const char* signal, GCallback callback,
                        std::function<void()> action)
    {
        g_signal_connect_data(
            widget, signal, callback, new std::function<void()>(std::move(action)),
            [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
            GConnectFlags(0));
    }

    static void OnActivate(GtkMenuItem*, gpointer action)
    {
        (*static_cast<std::function<void()>*>(action))();
    }

    // A radio item is toggled off as well as on; only on is a choice.
    static void OnRadioToggled(GtkCheckMenuItem* item, gpointer action)
    {
        if (gtk_check_menu_item_get_active(item))
            (*static_cast<std::function<void()>*>(action))();
    }

    GtkWidget* BuildGtkMenu(const TrayMenu& items)
    {
        GtkWidget* menu = gtk_menu_new();
        GSList* group = nullptr;
        for (const TrayMenuItem& item : items)
        {
            GtkWidget* widget = nullptr;
            const std::string label = GtkLabel(item.label);
            if (item.kind != TrayMenuItem::Kind::Radio)
                group = nullptr;
            switch (item.kind)
            {
                case TrayMenuItem::Kind::Separator: widget = gtk_separator_menu_item_new(); break;
                case TrayMenuItem::Kind::Submenu:
                    widget = gtk_menu_item_new_with_mnemonic(label.c_str());
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildGtkMenu(item.items));
                    break;
                case TrayMenuItem::Kind::Radio:
                    widget = gtk_radio_menu_item_new_with_mnemonic(group, label.c_str());
                    group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(widget));
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                    if (item.chosen)
                        Connect(widget, "toggled", G_CALLBACK(&IndicatorTray::OnRadioToggled),
                                item.chosen);
                    break;
                case TrayMenuItem::Kind::Check:
                    widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                    if (item.id == TrayMenuStartAtLoginId)
                    {
                        m_startAtLogin = widget;
                        m_toggledHandler = g_signal_connect(
                            widget, "toggled", G_CALLBACK(&IndicatorTray::OnStartAtLogin), this);
                    }
                    else if (item.toggled)
                    {
                        Connect(widget, "toggled", G_CALLBACK(&IndicatorTray::OnActivate),
                                [toggled = item.toggled, widget] {
                                    toggled(gtk_check_menu_item_get_active(
                                        GTK_CHECK_MENU_ITEM(widget)));
                                });
                    }
                    break;
                case TrayMenuItem::Kind::Normal:
                    widget = gtk_menu_item_new_with_mnemonic(label.c_str());
                    if (item.chosen)
                        Connect(widget, "activate", G_CALLBACK(&IndicatorTray::OnActivate),
                                item.chosen);
                    break;
            }
            gtk_widget_set_sensitive(widget, item.enabled);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        return menu;
    }

    // Start at login as the menu has it now.
    TrayMenuItem StartAtLoginItem() const
    {
        const TrayMenu menu = m_source();
        for (const TrayMenuItem& item : menu)
            if (item.id == TrayMenuStartAtLoginId)
                return item;
        return TrayMenuItem();
    }

    void ShowStartAtLogin()
    {
        if (!m_startAtLogin)
            return;
        g_signal_handler_block(m_startAtLogin, m_toggledHandler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_startAtLogin),
                                       StartAtLoginItem().checked);
        g_signal_handler_unblock(m_startAtLogin, m_toggledHandler);
    }

    static void OnStartAtLogin(GtkCheckMenuItem* item, gpointer self)
    {
        auto* tray = static_cast<IndicatorTray*>(self);
        const TrayMenuItem login = tray->StartAtLoginItem();
        if (login.toggled)
            login.toggled(gtk_check_menu_item_get_active(item));
        // A failed write leaves the mark as the file has it.
        tray->ShowStartAtLogin();
    }

    static void OnMenuShown(GtkWidget*, gpointer self)
    {
        static_cast<IndicatorTray*>(self)->ShowStartAtLogin();
    }

    TrayMenuSource m_source;
    AppIndicator* m_indicator = nullptr;
    GtkWidget* m_startAtLogin = nullptr;
    gulong m_toggledHandler = 0;
    std::string m_iconFile;
};

}  // namespace

std::unique_ptr<DesktopTray> CreateIndicatorTray(TrayMenuSource menu)
{
    return std::make_unique<IndicatorTray>(std::move(menu));
}
