// PC/SC on WinSCard: reader names go through the wide (UTF-16) calls, so a
// name outside ASCII survives; DWORD and LONG are 32 bits wide.
#include "Pcsc.h"
#include "PcscMultiString.h"

#include <windows.h>
#include <winscard.h>

namespace {

// Where the service's started event gives no notice, a watcher tries again this often.
constexpr DWORD kServiceRetryMs = 500;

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

// The codes are 0x8010xxxx: a negative LONG here, the same 32 bits.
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

// False for text that is not UTF-8: no reader has such a name.
bool WideFromUtf8(const char* text, std::wstring& wide)
{
    if (text == nullptr)
        return false;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0)
        return false;
    wide.assign(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), length) != length)
        return false;
    wide.resize(static_cast<size_t>(length) - 1); // without the terminating zero
    return true;
}

std::string Utf8FromWide(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int wideLength = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, text.data(), length, nullptr, nullptr);
    return text;
}

// Returns once wake is set or the smart-card service may have started. The
// started event is the service's own notice; one set already says nothing
// new (a service that runs yet refused the context, or a platform that
// always sets it), and without the pause the watcher would spin.
void WaitForServiceOrWake(HANDLE wake)
{
    const HANDLE started = SCardAccessStartedEvent();
    const bool notice = started != nullptr && WaitForSingleObject(started, 0) == WAIT_TIMEOUT;
    const HANDLE handles[] = {wake, started};
    WaitForMultipleObjects(notice ? 2 : 1, handles, FALSE, notice ? INFINITE : kServiceRetryMs);
    if (started != nullptr)
        SCardReleaseStartedEvent();
}

} // namespace

// The user's scope: the station lists, watches and connects, and changes
// nothing in the system's reader database.
PcscResult PcscEstablishContext(PcscContext& context)
{
    SCARDCONTEXT established = 0;
    const LONG result = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &established);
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
    std::wstring multi;
    const PcscResult result = ReadMultiString(
        [context](wchar_t* buffer, size_t& size) {
            DWORD length = static_cast<DWORD>(size);
            const LONG code = SCardListReadersW(Context(context), nullptr, buffer, &length);
            size = length;
            return Result(code);
        },
        multi);
    if (result != PCSC_SUCCESS)
        return result;
    names.clear();
    for (const std::wstring& name : SplitMultiString(multi))
        names.push_back(Utf8FromWide(name));
    return PCSC_SUCCESS;
}

PcscResult PcscGetStatusChange(PcscContext context, uint32_t timeoutMs, PcscReaderState* states,
                               size_t count)
{
    std::vector<std::wstring> readers(count);
    std::vector<SCARD_READERSTATEW> platform(count);
    for (size_t i = 0; i < count; ++i) {
        if (!WideFromUtf8(states[i].reader, readers[i]))
            return PCSC_E_UNKNOWN_READER;
        platform[i].szReader = readers[i].c_str();
        platform[i].dwCurrentState = states[i].currentState;
    }
    const LONG result = SCardGetStatusChangeW(Context(context), timeoutMs, platform.data(),
                                              static_cast<DWORD>(count));
    for (size_t i = 0; i < count; ++i)
        states[i].eventState = platform[i].dwEventState;
    return Result(result);
}

PcscResult PcscConnect(PcscContext context, const char* reader, PcscCard& card, uint32_t& protocol)
{
    card = 0;
    protocol = 0;
    std::wstring name;
    if (!WideFromUtf8(reader, name))
        return PCSC_E_UNKNOWN_READER;
    SCARDHANDLE handle = 0;
    DWORD agreed = 0;
    const LONG result = SCardConnectW(Context(context), name.c_str(), SCARD_SHARE_SHARED,
                                      SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &agreed);
    card = static_cast<PcscCard>(handle);
    protocol = agreed;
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
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    DWORD length = static_cast<DWORD>(responseLength);
    const LONG result = SCardTransmit(Handle(card), pci, command, static_cast<DWORD>(commandLength),
                                      nullptr, response, &length);
    responseLength = length;
    return Result(result);
}

struct PcscServiceWait::Platform
{
    // Manual-reset: set by notify, cleared under the caller's lock before each wait.
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

PcscServiceWait::PcscServiceWait() : m_platform(std::make_unique<Platform>()) {}

PcscServiceWait::~PcscServiceWait()
{
    if (m_platform->wake != nullptr)
        CloseHandle(m_platform->wake);
}

bool PcscServiceWait::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& woken)
{
    if (woken())
        return false;
    const HANDLE wake = m_platform->wake;
    // The waker changes woken's answer under the lock, then notifies: before
    // this check woken holds; after it, the notify follows this reset.
    if (wake != nullptr)
        ResetEvent(wake);
    lock.unlock();
    if (wake != nullptr)
        WaitForServiceOrWake(wake);
    else
        Sleep(kServiceRetryMs); // no event to be woken by: half a second at worst
    lock.lock();
    return !woken();
}

void PcscServiceWait::notify()
{
    if (m_platform->wake != nullptr)
        SetEvent(m_platform->wake);
}
