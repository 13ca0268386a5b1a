/*
 * Declares the application object that wxEntry creates and runs.
 */
#pragma once
#include <wx/app.h>

class PalisarApp : public wxApp
{
public:
    /* Returning false would skip the main loop. */
    bool OnInit() override;
};

wxDECLARE_APP(PalisarApp);
