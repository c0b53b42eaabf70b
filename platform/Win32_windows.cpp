/*
 * Maps Win32 errors to errno, converts between UTF-8 and UTF-16, and resolves a handle's final
 * path. It also builds or applies a protected DACL that grants only the process's user. The user
 * and token-owner SIDs are read from the process token once and shared by the DACL builder and the
 * examiners. ExamineSecurity judges the DACL using the facts.kind that ExamineBasics fills in.
 */
#include "platform/Win32_windows.h"

#include <accctrl.h>
#include <aclapi.h>
#include <cerrno>

namespace platform::win32 {

namespace {

// The SIDs of the user the process runs as: the user, and the owner the
// token gives the objects it makes (the same user, or the Administrators
// group for an elevated administrator).
struct UserSids
{
    // Empty when the token could not be read, and Equal then matches nothing against it.
    std::vector<BYTE> user;
    std::vector<BYTE> owner;
};

// Copies the SID into owned bytes that outlive the token buffer. Returns empty for a null or
// invalid SID, or when the copy fails.
std::vector<BYTE> CopyOf(PSID sid)
{
    if (!sid || !::IsValidSid(sid))
        return {};
    std::vector<BYTE> copy(::GetLengthSid(sid));
    if (!::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid))
        return {};
    return copy;
}

// The first call, with no buffer, only learns the size; a size of 0 means the query failed. Any
// class other than TokenUser is read as a TOKEN_OWNER.
std::vector<BYTE> TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS what)
{
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(token, what, buffer.data(), size, &size))
        return {};
    if (what == TokenUser)
        return CopyOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    return CopyOf(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
}

const UserSids& Sids()
{
    // Read once, on first use, through a static local initialisation. If the token cannot be
    // opened, both SIDs stay empty for the life of the process.
    static const UserSids sids = [] {
        UserSids found;
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            found.user = TokenSid(token, TokenUser);
            found.owner = TokenSid(token, TokenOwner);
            ::CloseHandle(token);
        }
        return found;
    }();
    return sids;
}

PSID UserSid()
{
    const UserSids& sids = Sids();
    // Null when the user SID is unknown. The const_cast only adapts the cached bytes to Win32's
    // non-const PSID.
    return sids.user.empty() ? nullptr : const_cast<BYTE*>(sids.user.data());
}

bool Equal(PSID sid, const std::vector<BYTE>& known)
{
    return sid && !known.empty() && ::EqualSid(sid, const_cast<BYTE*>(known.data()));
}

bool IsUs(PSID sid)
{
    return Equal(sid, Sids().user) || Equal(sid, Sids().owner);
}

// Those who may write anywhere anyway: the user, SYSTEM, the Administrators.
bool IsTrusted(PSID sid)
{
    return IsUs(sid) || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The rights that let someone put a file into a folder, take one out, or
// take the folder over.
constexpr ACCESS_MASK kWriteIntoFolder = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                         DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                         GENERIC_ALL;

} // namespace

int ErrnoFromWin32(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_LOCK_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_SHARING_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

std::wstring Wide(const std::string& utf8)
{
    // Empty input returns early, because a zero length makes MultiByteToWideChar fail. The first
    // call measures and the second converts. The explicit size counts no terminator, so the result
    // holds exactly the converted characters.
    if (utf8.empty())
        return {};
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                              length);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                              length, nullptr, nullptr);
    return utf8;
}

std::wstring PathInFolder(const FolderHandle& folder, const std::string& name)
{
    std::wstring path = Wide(folder.path());
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path + Wide(name);
}

int FinalPath(HANDLE handle, std::string& path)
{
    // Starts at MAX_PATH characters. When the buffer is too small, the call returns the size it
    // needs, which is at least buffer.size(), and the loop retries. When the path fits, the call
    // returns its length without the terminating zero. Example: a 300-character path returns 301
    // first, then 300 after the resize.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return LastErrno();
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length); // the size it needs, its terminating zero included
    }
    path = Utf8(buffer);
    return 0;
}

OwnerOnlySecurity::OwnerOnlySecurity(bool folder)
{
    // Without a user SID the object stays invalid, and attributes() returns null.
    PSID user = UserSid();
    if (!user)
        return;
    // The size is the ACL header plus one allowed ACE whose SidStart field is replaced by the
    // whole SID, rounded up to a multiple of 4 bytes. For example, 45 bytes would become 48, held
    // in 12 DWORDs so the buffer is DWORD-aligned.
    DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
    size = (size + sizeof(DWORD) - 1) & ~DWORD(sizeof(DWORD) - 1);
    m_acl.assign(size / sizeof(DWORD), 0);
    // For a folder, the ACE is inherited by the files and subfolders made in it.
    const DWORD inheritance = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    // The chain stops at the first failing call, leaving m_valid false. SE_DACL_PROTECTED keeps
    // the parent's inheritable ACEs out, and the descriptor points into m_acl.
    m_valid = ::InitializeAcl(acl(), size, ACL_REVISION) &&
              ::AddAccessAllowedAceEx(acl(), ACL_REVISION, inheritance, FILE_ALL_ACCESS, user) &&
              ::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
              ::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl(), FALSE) &&
              ::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
}

int SetOwnerOnly(HANDLE handle, bool folder)
{
    OwnerOnlySecurity security(folder);
    if (!security.valid())
        return LastErrno();
    const DWORD result = ::SetSecurityInfo(
        handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, security.acl(), nullptr);
    return ErrnoFromWin32(result);
}

int ExamineBasics(HANDLE handle, FileFacts& facts)
{
    facts = FileFacts();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return LastErrno();
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool reparse = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (reparse && !::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return LastErrno();
    // A name-surrogate reparse point (a symbolic link or junction) is a Link even when it is also
    // a folder. Any other reparse point, or a handle that is not a disk file, is Other.
    if (reparse && IsReparseTagNameSurrogate(tag.ReparseTag))
        facts.kind = FileKind::Link;
    else if (folder)
        facts.kind = FileKind::Folder;
    else if (reparse || ::GetFileType(handle) != FILE_TYPE_DISK)
        facts.kind = FileKind::Other;
    else
        facts.kind = FileKind::Regular;
    facts.links = info.nNumberOfLinks;
    FILE_STANDARD_INFO standard{};
    // A file pending deletion reports 0 links, as an unlinked file does on POSIX. If the query
    // fails, the count stands.
    if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending)
        facts.links = 0;
    facts.size =
        static_cast<std::int64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // The identity is the volume serial number together with the 64-bit file index, joined from
    // two halves the same way as the size.
    facts.identity = {info.dwVolumeSerialNumber,
                      (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return 0;
}

int ExamineSecurity(HANDLE handle, FileFacts& facts)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // owner and dacl point into descriptor, which GetSecurityInfo allocates and LocalFree releases
    // after the walk.
    const DWORD result = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &descriptor);
    if (result != ERROR_SUCCESS)
        return ErrnoFromWin32(result);
    const bool folder = facts.kind == FileKind::Folder;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    facts.ownedByUs = IsUs(owner);
    facts.ownerOnly = false;
    facts.sharedFolder = false;
    facts.othersMayRead = false;
    if (!dacl) {
        // A NULL DACL: everyone may do everything.
        facts.sharedFolder = folder;
        facts.othersMayRead = true;
    } else {
        PSID user = UserSid();
        // userAlone needs at least one ACE and a known user. It is cleared by any unreadable ACE,
        // by any ACE that is not an allow (a deny included), and by an allow for another SID.
        bool userAlone = dacl->AceCount > 0 && user;
        for (WORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!::GetAce(dacl, i, &ace)) {
                userAlone = false;
                continue;
            }
            const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
                userAlone = false;
                continue;
            }
            ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            PSID sid = &allowed->SidStart;
            if (!user || !::EqualSid(sid, user))
                userAlone = false;
            // Only ACEs set on the folder itself and in effect on it count toward sharedFolder;
            // inherited and inherit-only ones are skipped. othersMayRead counts every allow ACE.
            const bool ofItsOwn = (header->AceFlags & (INHERITED_ACE | INHERIT_ONLY_ACE)) == 0;
            if (folder && ofItsOwn && (allowed->Mask & kWriteIntoFolder) != 0 && !IsTrusted(sid))
                facts.sharedFolder = true;
            const bool ours = user && ::EqualSid(sid, user);
            if (!ours && !IsTrusted(sid) &&
                (allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0)
                facts.othersMayRead = true;
        }
        // Owner-only also needs a protected DACL, so the parent's inheritable ACEs do not reach
        // the object.
        facts.ownerOnly = (control & SE_DACL_PROTECTED) != 0 && userAlone;
    }
    ::LocalFree(descriptor);
    return 0;
}

int ExamineHandle(HANDLE handle, FileFacts& facts)
{
    // ExamineBasics runs first because ExamineSecurity reads the facts.kind it sets.
    const int error = ExamineBasics(handle, facts);
    return error != 0 ? error : ExamineSecurity(handle, facts);
}

} // namespace platform::win32
