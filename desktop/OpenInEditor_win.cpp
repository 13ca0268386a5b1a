#include "desktop/OpenInEditor.h"

#include <wx/utils.h>

// The shell's association for the file's type decides; it says at once
// whether there is one.
bool OpenInEditor(const wxString& path, EditorFailed, std::string* error)
{
    if (wxLaunchDefaultApplication(path))
        return true;
    *error = "no program opens it";
    return false;
}
