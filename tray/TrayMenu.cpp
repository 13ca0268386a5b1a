/*
 * Turns a snapshot of the program's state and a set of commands into the tray menu as plain data,
 * without touching a toolkit menu. BuildTrayMenu lays out the top level and takes the contents of
 * each submenu from a helper. The items hold their own copies of texts and commands, so the
 * finished menu does not depend on the state or commands it was built from. A change of state
 * shows only in a menu built afterwards.
 */
#include "tray/TrayMenu.h"

#include <algorithm>

// "A&B" becomes "A&&B". Apply it once only, where the label is made: a second pass would double
// the signs again.
wxString MenuLabelText(const wxString& text)
{
    wxString label = text;
    label.Replace("&", "&&");
    return label;
}

namespace
{

TrayMenuItem Item(const wxString& label, std::function<void()> chosen)
{
    TrayMenuItem item;
    item.label = label;
    item.chosen = std::move(chosen);
    return item;
}

TrayMenuItem Separator()
{
    TrayMenuItem item;
    item.kind = TrayMenuItem::Kind::Separator;
    return item;
}

TrayMenuItem Submenu(const wxString& label, std::vector<TrayMenuItem> items)
{
    TrayMenuItem item;
    item.kind = TrayMenuItem::Kind::Submenu;
    item.label = label;
    item.items = std::move(items);
    return item;
}

TrayMenuItem PortItem(const wxString& label, const wxString& port, bool checked,
                      const TrayMenuCommands& commands)
{
    TrayMenuItem item;
    item.kind = TrayMenuItem::Kind::Radio;
    item.label = label;
    item.checked = checked;
    // A lambda around an empty command would look like a real action and throw
    // std::bad_function_call when chosen, so `chosen` stays empty instead. The port is captured as
    // the system names it, not as the escaped label.
    if (commands.choosePort)
        item.chosen = [choose = commands.choosePort, port] { choose(port); };
    return item;
}

std::vector<TrayMenuItem> PortItems(const TrayMenuState& state, const TrayMenuCommands& commands)
{
    std::vector<TrayMenuItem> items;
    // Each name once: PortMidi may list two input devices of one name, and
    // a name is all a choice writes (the first of them is the one opened).
    for (auto port = state.ports.begin(); port != state.ports.end(); ++port)
        if (std::find(state.ports.begin(), port, *port) == port)
            items.push_back(PortItem(MenuLabelText(*port), *port, *port == state.port, commands));
    // The chosen port while it is unplugged: still the one listened for,
    // and a radio group always shows one choice.
    const bool there =
        std::find(state.ports.begin(), state.ports.end(), state.port) != state.ports.end();
    // With ports A and B and C chosen, the rows are A, B, "C (not there)" and "(none)", and only
    // C's is checked.
    if (!state.port.empty() && !there)
        items.push_back(
            PortItem(MenuLabelText(state.port) + " (not there)", state.port, true, commands));
    items.push_back(PortItem("(none)", wxString(), state.port.empty(), commands));
    return items;
}

std::vector<TrayMenuItem> RecentItems(const TrayMenuState& state, const TrayMenuCommands& commands)
{
    std::vector<TrayMenuItem> items;
    for (size_t i = 0; i < state.recent.size(); ++i)
    {
        std::function<void()> chosen;
        // The index is the row's place in `state.recent` at the time the menu is built.
        if (commands.showRecent)
            chosen = [show = commands.showRecent, i] { show(i); };
        items.push_back(Item(MenuLabelText(state.recent[i]), chosen));
    }
    if (items.empty())
    {
        TrayMenuItem nothing = Item("Nothing yet", nullptr);
        nothing.enabled = false;
        items.push_back(nothing);
    }
    items.push_back(Separator());
    TrayMenuItem clear = Item("Clear", commands.clearRecent);
    // Asks `state.recent`, because `items` already holds the placeholder and the separator by now.
    clear.enabled = !state.recent.empty();
    items.push_back(clear);
    return items;
}

// The address to open, then who has it open: information, nothing to choose.
std::vector<TrayMenuItem> PageItems(const TrayMenuState& state)
{
    std::vector<TrayMenuItem> items;
    TrayMenuItem address = Item(MenuLabelText(state.pagesAddress), nullptr);
    address.enabled = false;
    items.push_back(address);
    items.push_back(Separator());
    for (const wxString& page : state.pages)
    {
        TrayMenuItem row = Item(MenuLabelText(page), nullptr);
        row.enabled = false;
        items.push_back(row);
    }
    if (state.pages.empty())
    {
        TrayMenuItem nothing = Item("No page open", nullptr);
        nothing.enabled = false;
        items.push_back(nothing);
    }
    return items;
}

}  // namespace

TrayMenu BuildTrayMenu(const TrayMenuState& state, const TrayMenuCommands& commands)
{
    TrayMenu menu;
    TrayMenuItem title = Item("Velmar's Palisar", nullptr);
    title.id = TrayMenuTitleId;
    title.enabled = false;
    menu.push_back(title);
    menu.push_back(Separator());

    menu.push_back(Submenu("MIDI input", PortItems(state, commands)));
    TrayMenuItem test = Item("Show test alert", commands.showTestAlert);
    // With "alert 5" the label reads "Show test alert (alert 5 is on screen)". The label therefore
    // varies, and a search for the plain one finds nothing meanwhile.
    if (!state.alertOnScreen.empty())
    {
        test.label += " (" + MenuLabelText(state.alertOnScreen) + " is on screen)";
        test.enabled = false;
    }
    menu.push_back(test);
    menu.push_back(Submenu("Recent", RecentItems(state, commands)));
    if (!state.pagesAddress.empty())
        menu.push_back(Submenu("Station pages", PageItems(state)));
    menu.push_back(Item("Reload settings", commands.reloadSettings));
    menu.push_back(Item("Open settings file", commands.openSettingsFile));
    menu.push_back(Separator());

    TrayMenuItem login;
    login.kind = TrayMenuItem::Kind::Check;
    login.label = "Start at login";
    login.id = TrayMenuStartAtLoginId;
    login.checked = state.startsAtLogin;
    // A check item acts through `toggled`, which receives the new state; `chosen` stays empty.
    login.toggled = commands.setStartAtLogin;
    menu.push_back(login);

    TrayMenuItem exit = Item("E&xit", commands.exit);
    exit.id = TrayMenuExitId;
    menu.push_back(exit);
    return menu;
}

// Searches depth first, each item before its own submenu, and the first match wins: a port named
// "Clear" is found before the Clear under Recent. The label must match exactly, mnemonic included,
// so Exit is "E&xit". The result points into `menu` and is valid only while that menu lives
// unchanged.
const TrayMenuItem* FindMenuItem(const TrayMenu& menu, const wxString& label)
{
    for (const TrayMenuItem& item : menu)
    {
        if (item.label == label)
            return &item;
        if (const TrayMenuItem* inner = FindMenuItem(item.items, label))
            return inner;
    }
    return nullptr;
}
