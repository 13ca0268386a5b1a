// Where the toolkit's own show is the only way on and off the screen: it
// shows and hides the alert window every time.
#include "display/AlertSurface.h"

namespace
{

class ToolkitAlertSurface : public AlertSurface
{
public:
    bool Map() override { return false; }
    bool Unmap() override { return false; }
    void Flush() override {}
    void BeforeToolkitShow() override {}
    void LeaveNextShowToToolkit() override {}
};

}  // namespace

std::unique_ptr<AlertSurface> MakeAlertSurface(wxTopLevelWindow&)
{
    return std::make_unique<ToolkitAlertSurface>();
}
