/*
 * Loads the site key and inspects who may read its file; the two calls are independent of each
 * other. readKeyFile reads once into a buffer one byte longer than a key, so any other file length
 * is refused, and a refused buffer is zeroed before it is cleared. keyFileWarning reads the file's
 * access list and passes it to everybodyReads, which looks for an allow entry that grants a
 * reading right to the world, built-in Users or authenticated users groups.
 */
#include "keyfile.h"

#include "linkframes.h"
#include "pipereader.h"
#include "relayidentity.h"

#include <windows.h>

#include <aclapi.h>

namespace {

// Whether a well-known group of everybody on this computer is allowed to read by the access list.
bool everybodyReads(PACL acl)
{
    constexpr WELL_KNOWN_SID_TYPE Everybody[] = {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid};
    // Any of these rights lets the holder read the data: the specific right, or a generic right
    // that includes it.
    constexpr ACCESS_MASK Reading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry))
            continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Only allow entries that apply to this file count; inherit-only entries apply to children
        // alone.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & Reading) == 0)
            continue;
        for (const WELL_KNOWN_SID_TYPE group : Everybody) {
            // SidStart is the first field of the SID stored inside the entry.
            if (IsWellKnownSid(&allowed->SidStart, group))
                return true;
        }
    }
    return false;
}

} // namespace

bool readKeyFile(const std::wstring& path, crypto::Bytes& key, std::string& error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot read the key file " + utf8(path) + ": " + systemErrorText(GetLastError());
        return false;
    }
    // One byte more than a key tells a longer file from a key.
    key.assign(linkframes::KeySize + 1, 0);
    DWORD read = 0;
    // A file of exactly KeySize bytes reads KeySize and passes; a longer file fills all KeySize +
    // 1 bytes and a shorter one stops short, and both are refused.
    const bool ok = ReadFile(file, key.data(), static_cast<DWORD>(key.size()), &read, nullptr)
                    && read == linkframes::KeySize;
    CloseHandle(file);
    if (!ok) {
        error = "the key file " + utf8(path) + " is not a site key (exactly " + std::to_string(linkframes::KeySize)
                + " bytes, made by orvek-tool link key)";
        // Zeroed before clearing so that the bytes already read do not stay in the buffer's
        // memory.
        SecureZeroMemory(key.data(), key.size());
        key.clear();
        return false;
    }
    // Drops the spare byte that was only there to detect a longer file.
    key.resize(linkframes::KeySize);
    return true;
}

std::string keyFileWarning(const std::wstring& path)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return "the access list of the key file " + utf8(path) + " cannot be read; make sure only the bridge's "
               "account and the administrators can read it";
    // A null access list grants everyone every access, so it is treated the same as an open list.
    const bool open = acl == nullptr || everybodyReads(acl);
    // The access list lives inside the descriptor's memory, so it is checked before the descriptor
    // is freed.
    LocalFree(descriptor);
    if (!open)
        return {};
    return "Everyone or Users may read the key file " + utf8(path) + ": allow only the bridge's account and the "
           "administrators to read it";
}
