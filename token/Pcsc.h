#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The platform's PC/SC as the station uses it: pcsc-lite on Linux
// (Pcsc_posix.cpp), WinSCard on Windows (Pcsc_windows.cpp). What differs
// between them stays behind these calls:
// - pcsc-lite's DWORD and LONG are 64 bits wide on Linux, WinSCard's 32: here
//   results and states are the 32 bits both give, lengths are size_t;
// - pcsc-lite names readers in UTF-8, WinSCard's wide calls in UTF-16: here
//   every reader name is UTF-8;
// - how a watcher waits for a smart-card service that is not running.
// Callers keep the PcscClientLock rules for contexts and card handles.

using PcscContext = std::uintptr_t; // 0: none
using PcscCard = std::uintptr_t;    // 0: none

// The platform's result code, as the same 32 bits on every platform.
using PcscResult = uint32_t;
constexpr PcscResult PCSC_SUCCESS = 0;
constexpr PcscResult PCSC_E_CANCELLED = 0x80100002;
constexpr PcscResult PCSC_E_INVALID_HANDLE = 0x80100003;
constexpr PcscResult PCSC_E_INSUFFICIENT_BUFFER = 0x80100008;
constexpr PcscResult PCSC_E_UNKNOWN_READER = 0x80100009;
constexpr PcscResult PCSC_E_TIMEOUT = 0x8010000A;
constexpr PcscResult PCSC_E_NO_SERVICE = 0x8010001D;

// Reader states. The upper 16 bits of an event state count the card
// events (insertions and removals) the reader has seen.
constexpr uint32_t PCSC_STATE_UNAWARE = 0x0000;
constexpr uint32_t PCSC_STATE_CHANGED = 0x0002;
constexpr uint32_t PCSC_STATE_UNKNOWN = 0x0004;
constexpr uint32_t PCSC_STATE_UNAVAILABLE = 0x0008;
constexpr uint32_t PCSC_STATE_PRESENT = 0x0020;

constexpr uint32_t PCSC_INFINITE = 0xFFFFFFFF; // a status-change wait without timeout

// The pseudo reader whose state changes when a reader comes or goes; the
// same name on every platform.
constexpr char PCSC_PNP_NOTIFICATION[] = "\\\\?PnP?\\Notification";

// One reader of a status-change wait: the caller's idea of its state in,
// the platform's out.
struct PcscReaderState
{
    const char* reader = nullptr; // UTF-8, the caller's
    uint32_t currentState = PCSC_STATE_UNAWARE;
    uint32_t eventState = 0;
};

// PCSC_E_NO_SERVICE when the smart-card service is not running.
PcscResult PcscEstablishContext(PcscContext& context);
PcscResult PcscReleaseContext(PcscContext context);
// Ends the status-change wait under way on context; any thread.
PcscResult PcscCancel(PcscContext context);

// Every reader's name, in the platform's order; the list is read in full,
// however long. names is left alone on failure.
PcscResult PcscListReaders(PcscContext context, std::vector<std::string>& names);

// Waits until a reader's state differs from its currentState or the timeout
// (milliseconds, PCSC_INFINITE for none) passes; eventState is set for each.
PcscResult PcscGetStatusChange(PcscContext context, uint32_t timeoutMs, PcscReaderState* states,
                               size_t count);

// Connects to the card in the named reader, shared, T=0 or T=1; protocol is
// the one agreed, for PcscTransmit.
PcscResult PcscConnect(PcscContext context, const char* reader, PcscCard& card, uint32_t& protocol);
// Disconnects leaving the card powered.
PcscResult PcscDisconnect(PcscCard card);
PcscResult PcscBeginTransaction(PcscCard card);
// Ends the transaction leaving the card powered.
PcscResult PcscEndTransaction(PcscCard card);
// Exchanges one APDU; responseLength is the capacity in, the bytes received out.
PcscResult PcscTransmit(PcscCard card, uint32_t protocol, const uint8_t* command,
                        size_t commandLength, uint8_t* response, size_t& responseLength);

// A watching thread's wait while the smart-card service does not answer,
// until the service may answer again or the thread is woken. It works as a
// condition variable does: the caller's lock guards what woken reads, and
// notify wakes the wait after woken's answer changed under that lock.
//
// pcsc-lite gives no notice of its daemon's start: the wait is half a
// second. Windows sets an event when its service has started: the wait is
// for that event, and half a second only where the event gives no notice
// (one set already while the service still refuses, or none at all).
class PcscServiceWait
{
public:
    PcscServiceWait();
    ~PcscServiceWait();
    PcscServiceWait(const PcscServiceWait&) = delete;
    PcscServiceWait& operator=(const PcscServiceWait&) = delete;

    // lock is held on entry and on return, and released while waiting.
    // False when woken() holds (checked under the lock), true otherwise.
    bool wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& woken);
    // Any thread.
    void notify();

private:
    struct Platform;
    std::unique_ptr<Platform> m_platform;
};
