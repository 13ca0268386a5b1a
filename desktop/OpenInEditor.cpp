#include "desktop/OpenInEditor.h"

#include <wx/log.h>
#include <wx/utils.h>

bool OpenInEditor(const wxString& path, std::string* error)
{
#ifdef __WXMSW__
    if (wxLaunchDefaultApplication(path))
        return true;
    *error = "no program opens it";
    return false;
#else
    const wxScopedCharBuffer file = path.fn_str();
    const char* const argv[] = {"xdg-open", file.data(), nullptr};
    wxLogNull quiet;
    // Not waited for: the editor may stay open for as long as the user
    // likes.
    if (wxExecute(argv, wxEXEC_ASYNC) <= 0)
    {
        *error = "xdg-open could not be started";
        return false;
    }
    return true;
#endif
}
