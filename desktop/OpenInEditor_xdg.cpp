#include "desktop/OpenInEditor.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/process.h>
#include <wx/utils.h>

namespace
{

// What xdg-open's exit status says, in the words of its manual.
std::string OpenerFailure(int status)
{
    switch (status)
    {
        case 1: return "xdg-open found an error in its command line";
        case 2: return "xdg-open found no such file";
        case 3:
            return "xdg-open found no program to open it with (is an editor for text files set "
                   "up?)";
        case 4: return "xdg-open started a program to open it, and that failed";
        default: return "xdg-open ended with status " + std::to_string(status);
    }
}

// Tells how the opener ended, once it has; it lives until then.
class OpenerProcess : public wxProcess
{
public:
    explicit OpenerProcess(EditorFailed failed) : m_failed(std::move(failed)) {}

    void OnTerminate(int, int status) override
    {
        if (status != 0 && m_failed)
            m_failed(OpenerFailure(status));
        delete this;
    }

private:
    EditorFailed m_failed;
};

}  // namespace

bool OpenInEditor(const wxString& path, EditorFailed failed, std::string* error)
{
    // A program that is not there would still be forked for, and only its
    // child would learn that the start failed.
    wxPathList search;
    search.AddEnvList("PATH");
    if (search.FindAbsoluteValidPath("xdg-open").empty())
    {
        *error = "xdg-open is not installed (it comes with xdg-utils)";
        return false;
    }
    const wxScopedCharBuffer file = path.fn_str();
    const char* const argv[] = {"xdg-open", file.data(), nullptr};
    // Not waited for: the editor may stay open for as long as the user
    // likes.
    auto* process = new OpenerProcess(std::move(failed));
    wxLogNull quiet;
    if (wxExecute(argv, wxEXEC_ASYNC, process) <= 0)
    {
        delete process;
        *error = "xdg-open could not be started";
        return false;
    }
    return true;
}
