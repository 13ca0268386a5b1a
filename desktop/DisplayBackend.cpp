#include "desktop/DisplayBackend.h"

namespace
{
bool Set(const char* value)
{
    return value && *value;
}
}  // namespace

DisplayBackend ChooseDisplayBackend(const char* waylandDisplay, const char* gdkBackend,
                                    const char* display)
{
    // A backend the user names is theirs to choose, even "wayland".
    if (Set(gdkBackend))
        return DisplayBackend::AsChosen;
    if (!Set(waylandDisplay))
        return Set(display) ? DisplayBackend::AsChosen : DisplayBackend::NoDisplay;
    return Set(display) ? DisplayBackend::X11OnWayland : DisplayBackend::DisplayUnset;
}
