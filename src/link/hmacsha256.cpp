#include "link/hmacsha256.h"

#include <QtGlobal>

#include <cstring>
#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace {

// OpenSSL's HMAC, looked up once for the process.
EVP_MAC* hmac()
{
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

} // namespace

void HmacSha256::Free::operator()(evp_mac_ctx_st* context) const
{
    EVP_MAC_CTX_free(context);
}

HmacSha256::HmacSha256(QByteArrayView key)
{
    // An empty key is nobody's secret: no code is made under it.
    if (EVP_MAC* mac = hmac(); mac && !key.isEmpty())
        m_context.reset(EVP_MAC_CTX_new(mac));
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!m_context
        || EVP_MAC_init(m_context.get(), reinterpret_cast<const unsigned char*>(key.data()),
                        static_cast<size_t>(key.size()), params) != 1) {
        // Every code then fails (finish): the link refuses its frames
        // instead of trusting them.
        if (!key.isEmpty())
            qCritical("HMAC-SHA-256 is not available from OpenSSL");
        m_context.reset();
    }
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::start()
{
    // Without a new key the one given at the start is used again.
    if (m_context && EVP_MAC_init(m_context.get(), nullptr, 0, nullptr) != 1)
        m_context.reset();
}

void HmacSha256::add(QByteArrayView bytes)
{
    if (m_context && !bytes.isEmpty())
        EVP_MAC_update(m_context.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<size_t>(bytes.size()));
}

bool HmacSha256::finish(char* out)
{
    unsigned char code[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (m_context && EVP_MAC_final(m_context.get(), code, &length, sizeof code) == 1 && length == Size) {
        std::memcpy(out, code, Size);
        return true;
    }
    std::memset(out, 0, Size);
    return false;
}
