/*
 * Tries the candidates in order and returns the first that exists, else the per-user path, or
 * without one the path beside the executable.
 */
#include "settings/SettingsLookup.h"

#include <wx/filename.h>

wxString FindSettingsFile(const SettingsSearch& search)
{
    for (const wxString& candidate : SettingsCandidates(search))
        if (!candidate.empty() && wxFileName::Exists(candidate))
            return candidate;
    const wxString user = UserSettingsPath(search);
    return user.empty() ? search.besideExecutable : user;
}
