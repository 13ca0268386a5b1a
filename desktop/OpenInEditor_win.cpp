#include "desktop/OpenInEditor.h"

#include <windows.h>
#include <shellapi.h>

bool OpenInEditor(const wxString& path, EditorFailed, std::string* error)
{
    // The "open" verb of the file's type: Notepad for .ini unless the user
    // chose another editor. Not waited for.
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", path.wc_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    if (code > 32)
        return true;
    switch (code)
    {
        case SE_ERR_NOASSOC: *error = "no program opens it"; break;
        case SE_ERR_FNF:
        case SE_ERR_PNF: *error = "it is not there"; break;
        case SE_ERR_ACCESSDENIED: *error = "access is denied"; break;
        default: *error = "the shell could not open it (" + std::to_string(code) + ")"; break;
    }
    return false;
}
