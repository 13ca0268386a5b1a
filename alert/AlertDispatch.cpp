#include "alert/AlertDispatch.h"

namespace
{

void ShowAlert(const Alert& alert, int colourIndex, int& activeAlertId, AlertOutput& out)
{
    out.Show(AlertLook{alert.text, colourIndex, alert.options});
    activeAlertId = static_cast<int>(alert.identity);
    if (alert.options.milliseconds)
        out.StartSplashTimer(*alert.options.milliseconds);
}

void HideAlert(int& activeAlertId, AlertOutput& out)
{
    out.Hide();
    // A timer still running from a timed show belongs to the alert just
    // hidden; left alone it would hide whatever alert is shown next.
    out.StopSplashTimer();
    activeAlertId = NoActiveAlert;
}

}  // namespace

void ApplyAlert(const Alert& alert, int colourIndex, int splashSeconds, int& activeAlertId,
                AlertOutput& out)
{
    const bool nothingShown = activeAlertId == NoActiveAlert;
    const bool thisOneShown = activeAlertId == static_cast<int>(alert.identity);

    if (alert.command == "S")
    {
        if (nothingShown)
            ShowAlert(alert, colourIndex, activeAlertId, out);
    }
    else if (alert.command == "H")
    {
        if (thisOneShown)
            HideAlert(activeAlertId, out);
    }
    else if (alert.command == "T")
    {
        if (nothingShown)
            ShowAlert(alert, colourIndex, activeAlertId, out);
        else if (thisOneShown)
            HideAlert(activeAlertId, out);
    }
    else if (alert.command == "F")
    {
        // While an alert is shown, a timed show is ignored and the timer
        // that may be running is not restarted.
        if (nothingShown)
        {
            ShowAlert(alert, colourIndex, activeAlertId, out);
            if (!alert.options.milliseconds)
                out.StartSplashTimer(splashSeconds * 1000);
        }
    }
}

void ExpireSplash(int& activeAlertId, AlertOutput& out)
{
    if (activeAlertId == NoActiveAlert)
        return;
    out.Hide();
    activeAlertId = NoActiveAlert;
}
