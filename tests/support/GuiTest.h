#pragma once
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <wx/app.h>
#include <wx/evtloop.h>

#include "WaitFor.h"

namespace testsupport
{

// A wx debug assertion, thrown by the handler the GUI test main installs.
class AssertionFailure : public std::runtime_error
{
public:
    AssertionFailure(const std::string& what, std::string condition)
        : std::runtime_error(what), m_condition(std::move(condition))
    {}
    const std::string& condition() const { return m_condition; }

private:
    std::string m_condition;
};

// Runs the wx events that are waiting, as the event loop would.
inline void PumpEvents()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop)
    {
        while (loop->Pending())
            loop->Dispatch();
    }
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
    if (loop)
        loop->YieldFor(wxEVT_CATEGORY_ALL);
}

inline bool WaitForGui(const std::string& what, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    return WaitFor(what, done, timeout, PumpEvents);
}

}  // namespace testsupport
