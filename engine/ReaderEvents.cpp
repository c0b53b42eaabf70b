/*
 * Wraps one thread's PC/SC context and its blocking waits. m_wakePending lets wake() from another
 * thread end a wait that is running, about to start, or waiting for the service. m_waiting tells
 * wake() whether a platform cancel is needed, and m_changed tells it when the wait has ended.
 */
#include "ReaderEvents.h"

#include "token/PcscClientLock.h"

#include <chrono>

namespace {
// A cancel that reaches the service before the wait it should end has
// registered is lost; the waker tries again this often, for this long.
constexpr auto kCancelRetry = std::chrono::milliseconds(2);
constexpr int kCancelAttempts = 100;
} // namespace

ReaderEvents::~ReaderEvents()
{
    dropContext();
}

bool ReaderEvents::ensureContext()
{
    std::lock_guard lock(m_lock);
    if (m_context != 0)
        return true;
    PcscContext context = 0;
    std::lock_guard clientLock(PcscClientLock());
    if (PcscEstablishContext(context) != PCSC_SUCCESS)
        return false;
    m_context = context;
    return true;
}

void ReaderEvents::dropContext()
{
    std::lock_guard lock(m_lock);
    if (m_context != 0) {
        std::lock_guard clientLock(PcscClientLock());
        PcscReleaseContext(m_context);
    }
    m_context = 0;
}

PcscResult ReaderEvents::waitForChange(PcscReaderState* states, size_t count, uint32_t timeoutMs)
{
    PcscContext context = 0;
    {
        std::lock_guard lock(m_lock);
        // A wake that came before the wait is consumed here and returns at once, with no platform
        // call.
        if (m_wakePending) {
            m_wakePending = false;
            return PCSC_E_CANCELLED;
        }
        if (m_context == 0)
            return PCSC_E_INVALID_HANDLE;
        context = m_context;
        m_waiting = true;
    }
    // Called without m_lock, so wake() can take it and send its cancel meanwhile.
    const PcscResult result = PcscGetStatusChange(context, timeoutMs, states, count);
    {
        std::lock_guard lock(m_lock);
        m_waiting = false;
        const bool woken = m_wakePending;
        m_wakePending = false;
        m_changed.notify_all();
        // A wait that still succeeded returns its real change; only a failed one is reported as
        // cancelled, and the pending wake is cleared either way.
        if (woken && result != PCSC_SUCCESS)
            return PCSC_E_CANCELLED;
    }
    return result;
}

bool ReaderEvents::waitForService()
{
    std::unique_lock lock(m_lock);
    const bool served = m_serviceWait.wait(lock, [this] { return m_wakePending; });
    // The pending wake is cleared whether the service came back or a wake ended the wait.
    m_wakePending = false;
    return served;
}

void ReaderEvents::wake()
{
    std::unique_lock lock(m_lock);
    m_wakePending = true;
    m_serviceWait.notify();
    // Resends the cancel every 2 ms, up to 100 times (about 200 ms), until the wait has ended or
    // has consumed the wake; wait_for releases the lock so waitForChange can update both flags.
    for (int attempt = 0; attempt < kCancelAttempts && m_waiting && m_wakePending; ++attempt) {
        PcscCancel(m_context);
        m_changed.wait_for(lock, kCancelRetry, [this] { return !m_waiting || !m_wakePending; });
    }
}
