#pragma once
#include <gtest/gtest.h>
#include <wx/log.h>

#include "settings/AlertSettings.h"
#include "WaitFor.h"

namespace settingstest
{

// Counts error entries instead of showing them, so that a file that cannot
// be read can be checked for its report.
class CountingLog : public wxLog
{
public:
    int errors = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Error)
            ++errors;
    }
};

// A temporary directory for settings files, and the error count of what
// Load reported while the test ran.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override { m_old = wxLog::SetActiveTarget(&m_log); }
    void TearDown() override { wxLog::SetActiveTarget(m_old); }

    testsupport::TempDir m_dir;
    CountingLog m_log;
    wxLog* m_old = nullptr;
};

}  // namespace settingstest
