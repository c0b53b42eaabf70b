#pragma once

#include "token/Pcsc.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The PC/SC context of one watching thread, and its waits for reader and card
// events. The watching thread blocks in the platform's own wait, at no cost,
// until a reader or card changes or another thread wakes it.
//
// Everything but wake() belongs to the watching thread.
class ReaderEvents
{
public:
    ReaderEvents() = default;
    ~ReaderEvents();
    ReaderEvents(const ReaderEvents&) = delete;
    ReaderEvents& operator=(const ReaderEvents&) = delete;

    // Establishes the context unless one is held; false when the smart-card
    // service does not answer.
    bool ensureContext();
    // Releases the context, after the service went away for instance.
    void dropContext();
    PcscContext context() const { return m_context; }

    // The platform's status-change wait over states until one differs from
    // its currentState, the timeout passes (PCSC_INFINITE for none) or wake()
    // is called. A wake that came before the wait makes it return at once.
    // PCSC_E_CANCELLED when woken, otherwise the platform's code.
    PcscResult waitForChange(PcscReaderState* states, size_t count,
                             uint32_t timeoutMs = PCSC_INFINITE);

    // For the watching thread while no service answers: waits until the
    // service may answer again (PcscServiceWait says how each platform knows)
    // or until woken; false when woken.
    bool waitForService();

    // Any thread: the watching thread's current or next wait returns soon.
    void wake();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    PcscServiceWait m_serviceWait;
    PcscContext m_context = 0; // written by the watching thread under m_lock
    bool m_waiting = false;    // in the status-change wait
    bool m_wakePending = false;
};
