#include "platform/system/Token.h"

#include "platform/system/KernelObjects.h"
#include "platform/system/Process.h"
#include "platform/core/Utf.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace kor {
namespace {

TokenFactsSource& FactsOverride()
{
    static TokenFactsSource facts;
    return facts;
}

TokenFacts CurrentFacts()
{
    if (FactsOverride())
        return FactsOverride()();
    TokenFacts facts;
    facts.elevated = IsSuperuser();
    return facts; // no linked token: Linux has no split administrator tokens
}

// What a token reports about itself, fixed when it is opened.
class TokenObject : public KernelObject {
public:
    TokenObject(bool elevationReadable, bool elevated) : m_elevationReadable(elevationReadable), m_elevated(elevated) {}

    bool m_elevationReadable;
    bool m_elevated;
    bool m_hasLinked = false;
    bool m_linkedElevationReadable = false;
    bool m_linkedElevated = false;
};

} // namespace

void SetTokenFactsForTesting(TokenFactsSource facts) { FactsOverride() = std::move(facts); }

bool IsSuperuser() { return geteuid() == 0; }

std::optional<PathOwner> OwnerOfPathOrNearestParent(std::wstring_view path)
{
    std::optional<std::string> native = ToNativePath(path);
    if (!native || native->empty() || (*native)[0] != '/')
        return std::nullopt;
    std::string at = *native;
    struct stat st {};
    while (::stat(at.c_str(), &st) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || at == "/")
            return std::nullopt;
        while (at.size() > 1 && at.back() == '/')
            at.pop_back();
        const std::size_t slash = at.rfind('/');
        at.erase(slash == 0 ? 1 : slash);
    }
    PathOwner owner;
    owner.path = FromNativePath(at);
    owner.isEffectiveUser = st.st_uid == geteuid();
    std::vector<char> buffer(4096);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    owner.name = found != nullptr ? FromNativePath(found->pw_name) : std::to_wstring(st.st_uid);
    return owner;
}

} // namespace kor

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token)
{
    (void)desiredAccess; // a token of this layer can only be queried
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    kor::TokenFacts facts = kor::CurrentFacts();
    if (!facts.canOpen) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto object = std::make_unique<kor::TokenObject>(facts.elevationReadable, facts.elevated);
    object->m_hasLinked = facts.hasLinkedToken;
    object->m_linkedElevationReadable = facts.linkedElevationReadable;
    object->m_linkedElevated = facts.linkedElevated;
    *token = kor::RegisterHandle(std::move(object));
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD infoLength,
                         DWORD* returnLength)
{
    const kor::TokenObject* object = kor::LookUpHandleAs<kor::TokenObject>(token);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (returnLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (infoClass) {
    case TokenElevation:
        *returnLength = sizeof(TOKEN_ELEVATION);
        if (!object->m_elevationReadable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (info == nullptr || infoLength < sizeof(TOKEN_ELEVATION)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        static_cast<TOKEN_ELEVATION*>(info)->TokenIsElevated = object->m_elevated ? 1 : 0;
        return TRUE;
    case TokenLinkedToken: {
        *returnLength = sizeof(TOKEN_LINKED_TOKEN);
        if (!object->m_hasLinked) {
            SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
            return FALSE;
        }
        if (info == nullptr || infoLength < sizeof(TOKEN_LINKED_TOKEN)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        auto linked = std::make_unique<kor::TokenObject>(object->m_linkedElevationReadable, object->m_linkedElevated);
        static_cast<TOKEN_LINKED_TOKEN*>(info)->LinkedToken = kor::RegisterHandle(std::move(linked));
        return TRUE;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}
