#include "alert/AlertCoalescer.h"

void AlertCoalescer::Show(const AlertLook& look)
{
    m_wanted = look;
    m_pending = true;
}

void AlertCoalescer::Hide()
{
    m_wanted.reset();
    m_pending = true;
}

void AlertCoalescer::Flush()
{
    if (!m_pending)
        return;
    m_pending = false;
    if (m_wanted == m_onScreen)
        return;
    // The window keeps the alert it shows until hidden, so another text or
    // colour needs the hide first.
    if (m_onScreen)
        m_window.Hide();
    if (m_wanted)
        m_window.Show(*m_wanted);
    m_onScreen = m_wanted;
}

void AlertCoalescer::Redraw()
{
    Flush();
    if (!m_onScreen)
        return;
    m_window.Hide();
    m_window.Show(*m_onScreen);
}
