#include "InterruptNotifier.h"

#include <QMetaObject>
#include <mutex>
#include <windows.h>

namespace {

// The notifier the console's handler reaches. The system runs the handler on
// a thread it starts for each event, so the notifier is reached under this
// lock only: the handler never posts to one being destroyed, and an event
// posted before that is dropped with the notifier.
std::mutex g_lock;
InterruptNotifier* g_notifier = nullptr;

BOOL WINAPI ForwardInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    {
        std::lock_guard lock(g_lock);
        if (g_notifier == nullptr)
            return FALSE;
        QMetaObject::invokeMethod(g_notifier, &InterruptNotifier::interrupted,
                                  Qt::QueuedConnection);
    }
    // A closing console ends the process as soon as its handler returns, or
    // after a few seconds whatever it does. Holding the handler gives the
    // token under way those seconds; the program ends by itself meanwhile
    // when that is enough.
    if (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

struct InterruptNotifier::Platform
{
    bool handlerSet = false;
};

InterruptNotifier::InterruptNotifier() : m_platform(std::make_unique<Platform>())
{
    {
        std::lock_guard lock(g_lock);
        g_notifier = this;
    }
    m_platform->handlerSet = SetConsoleCtrlHandler(ForwardInterrupt, TRUE) != FALSE;
}

InterruptNotifier::~InterruptNotifier()
{
    if (m_platform->handlerSet)
        SetConsoleCtrlHandler(ForwardInterrupt, FALSE);
    std::lock_guard lock(g_lock);
    if (g_notifier == this)
        g_notifier = nullptr;
}

bool InterruptNotifier::ok() const
{
    return m_platform->handlerSet;
}
