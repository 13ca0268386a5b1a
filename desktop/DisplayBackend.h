#pragma once

// Which of GTK's display backends the program runs on. GTK's Wayland
// backend cannot place a window or keep it above the others, and an alert
// must be centred on its display and on top; under XWayland both work.
enum class DisplayBackend
{
    AsChosen,      // the session or the user has already decided
    X11OnWayland,  // set GDK_BACKEND=x11 before the toolkit starts
    DisplayUnset,  // a Wayland session without DISPLAY: no X display to show alerts on
    NoDisplay,     // neither DISPLAY nor WAYLAND_DISPLAY: no desktop session at all
};

// From $WAYLAND_DISPLAY, $GDK_BACKEND and $DISPLAY (null or empty: unset).
DisplayBackend ChooseDisplayBackend(const char* waylandDisplay, const char* gdkBackend,
                                    const char* display);
