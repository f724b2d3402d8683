/*
 * Wraps Windows CNG for the link. initialize opens one HMAC-SHA256 provider into a process-wide
 * handle, and every Hmac creates its hash object from that handle, so initialize must succeed
 * before any Hmac is made. An Hmac is keyed once, fed with add in any number of pieces and read
 * once with finish; each failure throws. randomBytes and equalTags do not use the provider.
 */
#include "crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace crypto {

namespace {

BCRYPT_ALG_HANDLE g_hmac = nullptr;

// NTSTATUS values of zero or above are success or informational; negative values are errors.
bool succeeded(NTSTATUS status)
{
    return status >= 0;
}

} // namespace

bool initialize(std::string& error)
{
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&g_hmac, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!succeeded(status)) {
        // The status is printed as unsigned, so an error code shows as its large unsigned value
        // rather than a negative number.
        error = "HMAC-SHA256 is not available from the system (BCrypt status "
                + std::to_string(static_cast<unsigned long>(status)) + ")";
        return false;
    }
    return true;
}

Hmac::Hmac(std::span<const uint8_t> key)
{
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash object's memory is the system's own (Windows 7 and later).
    if (!succeeded(BCryptCreateHash(g_hmac, &hash, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                    static_cast<ULONG>(key.size()), 0)))
        throw std::runtime_error("cannot create an HMAC");
    m_hash = hash;
}

Hmac::~Hmac()
{
    BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash));
}

void Hmac::add(std::span<const uint8_t> bytes)
{
    // An empty piece adds nothing to the digest, so BCryptHashData is not called for it.
    if (bytes.empty())
        return;
    if (!succeeded(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(m_hash), const_cast<PUCHAR>(bytes.data()),
                                  static_cast<ULONG>(bytes.size()), 0)))
        throw std::runtime_error("cannot compute an HMAC");
}

Tag Hmac::finish()
{
    // The tag's 32 bytes match the SHA-256 digest size, which BCryptFinishHash requires exactly.
    Tag tag{};
    if (!succeeded(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash), tag.data(),
                                    static_cast<ULONG>(tag.size()), 0)))
        throw std::runtime_error("cannot compute an HMAC");
    return tag;
}

bool randomBytes(std::span<uint8_t> bytes)
{
    return succeeded(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool equalTags(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    if (a.size() != b.size())
        return false;
    // Every byte pair's XOR is ORed in over the whole length, so the loop never stops at the first
    // difference; volatile keeps the compiler from cutting it short. Only the length check returns
    // early.
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

} // namespace crypto
