// PC/SC on pcsc-lite: names are UTF-8 already; DWORD and LONG are the
// platform's long, 64 bits wide on Linux.
#include "Pcsc.h"
#include "PcscMultiString.h"

#include <PCSC/winscard.h>
#include <chrono>
#include <condition_variable>

namespace {

using namespace std::chrono_literals;

// pcsc-lite tells nobody when its daemon starts: a watcher tries again this often.
constexpr auto kServiceRetry = 500ms;

// Each assert ties one of the header's portable constants to pcsc-lite's own value, so a mismatch
// fails the build instead of misreading a result or state.
static_assert(static_cast<uint32_t>(SCARD_S_SUCCESS) == PCSC_SUCCESS);
static_assert(static_cast<uint32_t>(SCARD_E_CANCELLED) == PCSC_E_CANCELLED);
static_assert(static_cast<uint32_t>(SCARD_E_INVALID_HANDLE) == PCSC_E_INVALID_HANDLE);
static_assert(static_cast<uint32_t>(SCARD_E_INSUFFICIENT_BUFFER) == PCSC_E_INSUFFICIENT_BUFFER);
static_assert(static_cast<uint32_t>(SCARD_E_UNKNOWN_READER) == PCSC_E_UNKNOWN_READER);
static_assert(static_cast<uint32_t>(SCARD_E_TIMEOUT) == PCSC_E_TIMEOUT);
static_assert(static_cast<uint32_t>(SCARD_E_NO_SERVICE) == PCSC_E_NO_SERVICE);
static_assert(SCARD_STATE_UNAWARE == PCSC_STATE_UNAWARE);
static_assert(SCARD_STATE_CHANGED == PCSC_STATE_CHANGED);
static_assert(SCARD_STATE_UNKNOWN == PCSC_STATE_UNKNOWN);
static_assert(SCARD_STATE_UNAVAILABLE == PCSC_STATE_UNAVAILABLE);
static_assert(SCARD_STATE_PRESENT == PCSC_STATE_PRESENT);
static_assert(INFINITE == PCSC_INFINITE);

// The codes are 0x8010xxxx: a positive long here, the low 32 bits keep them whole.
PcscResult Result(LONG code)
{
    return static_cast<PcscResult>(code);
}

SCARDCONTEXT Context(PcscContext context)
{
    return static_cast<SCARDCONTEXT>(context);
}

SCARDHANDLE Handle(PcscCard card)
{
    return static_cast<SCARDHANDLE>(card);
}

} // namespace

// pcsc-lite serves every scope alike; the reader list asked for the user's
// scope before, and nothing differs.
PcscResult PcscEstablishContext(PcscContext& context)
{
    SCARDCONTEXT established = 0;
    const LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &established);
    // On failure the context is 0, the "none" value, so callers such as CardChannel never keep a
    // stale handle.
    context = result == SCARD_S_SUCCESS ? static_cast<PcscContext>(established) : 0;
    return Result(result);
}

PcscResult PcscReleaseContext(PcscContext context)
{
    return Result(SCardReleaseContext(Context(context)));
}

PcscResult PcscCancel(PcscContext context)
{
    return Result(SCardCancel(Context(context)));
}

PcscResult PcscListReaders(PcscContext context, std::vector<std::string>& names)
{
    std::string multi;
    const PcscResult result = ReadMultiString(
        [context](char* buffer, size_t& size) {
            // On the first call buffer is null and size 0, and pcsc-lite reports the length it
            // needs.
            DWORD length = static_cast<DWORD>(size);
            const LONG code = SCardListReaders(Context(context), nullptr, buffer, &length);
            // The size is handed back whatever the result, and ReadMultiString sizes its next
            // attempt from it.
            size = length;
            return Result(code);
        },
        multi);
    // On failure names keep their earlier contents.
    if (result == PCSC_SUCCESS)
        names = SplitMultiString(multi);
    return result;
}

PcscResult PcscGetStatusChange(PcscContext context, uint32_t timeoutMs, PcscReaderState* states,
                               size_t count)
{
    // The states are copied into pcsc-lite's structure because its DWORD fields are 64 bits wide
    // here. The vector starts zeroed, so a state pcsc-lite leaves untouched reads back as 0.
    std::vector<SCARD_READERSTATE> platform(count);
    for (size_t i = 0; i < count; ++i) {
        // The caller's name pointer is passed as is, so its string must outlive the call.
        platform[i].szReader = states[i].reader;
        platform[i].dwCurrentState = states[i].currentState;
    }
    const LONG result = SCardGetStatusChange(Context(context), timeoutMs, platform.data(),
                                             static_cast<DWORD>(count));
    // The state's meaning, the event count included, is in its low 32 bits.
    for (size_t i = 0; i < count; ++i)
        states[i].eventState = static_cast<uint32_t>(platform[i].dwEventState);
    // eventState is copied back even on a timeout or cancel.
    return Result(result);
}

PcscResult PcscConnect(PcscContext context, const char* reader, PcscCard& card, uint32_t& protocol)
{
    SCARDHANDLE handle = 0;
    DWORD agreed = 0;
    // Shared, so other connections to the same card go on working; offering both T=0 and T=1
    // leaves the choice to the card and reader.
    const LONG result = SCardConnect(Context(context), reader, SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &agreed);
    // Handle and protocol are written whatever the result; CardChannel checks both the result and
    // the handle.
    card = static_cast<PcscCard>(handle);
    protocol = static_cast<uint32_t>(agreed);
    return Result(result);
}

PcscResult PcscDisconnect(PcscCard card)
{
    return Result(SCardDisconnect(Handle(card), SCARD_LEAVE_CARD));
}

PcscResult PcscBeginTransaction(PcscCard card)
{
    return Result(SCardBeginTransaction(Handle(card)));
}

PcscResult PcscEndTransaction(PcscCard card)
{
    return Result(SCardEndTransaction(Handle(card), SCARD_LEAVE_CARD));
}

PcscResult PcscTransmit(PcscCard card, uint32_t protocol, const uint8_t* command,
                        size_t commandLength, uint8_t* response, size_t& responseLength)
{
    // Any protocol other than T=0 is sent as T=1; connect only ever offers those two.
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    DWORD length = static_cast<DWORD>(responseLength);
    const LONG result = SCardTransmit(Handle(card), pci, command, static_cast<DWORD>(commandLength),
                                      nullptr, response, &length);
    // The received length is written back even when the exchange fails.
    responseLength = length;
    return Result(result);
}

struct PcscServiceWait::Platform
{
    // pcsc-lite gives no start notice, so a timed condition variable is all the wait needs.
    std::condition_variable changed;
};

PcscServiceWait::PcscServiceWait() : m_platform(std::make_unique<Platform>()) {}

PcscServiceWait::~PcscServiceWait() = default;

bool PcscServiceWait::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& woken)
{
    // wait_for with a predicate returns woken()'s answer: it returns at once if woken already
    // holds, re-checks after spurious wakeups, and after 500 ms with woken still false yields
    // false, which becomes true here.
    return !m_platform->changed.wait_for(lock, kServiceRetry, woken);
}

void PcscServiceWait::notify()
{
    // Wakes every thread waiting on this instance; each re-checks woken under its lock.
    m_platform->changed.notify_all();
}
