#pragma once

#include <QByteArrayView>

#include <memory>

struct evp_mac_ctx_st;

// HMAC-SHA-256 under one key for many messages, computed by OpenSSL (which
// uses the processor's SHA instructions where there are any): every frame of
// the network link is tagged on one side and checked on the other.
class HmacSha256 final
{
public:
    static constexpr int Size = 32;

    // With an empty key every code fails.
    explicit HmacSha256(QByteArrayView key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    // A new message under the key.
    void start();
    void add(QByteArrayView bytes);
    // The message's code, Size bytes, to out; false (and zeros) when OpenSSL
    // failed, which must never count as a match.
    bool finish(char* out);

private:
    struct Free
    {
        void operator()(evp_mac_ctx_st* context) const;
    };
    std::unique_ptr<evp_mac_ctx_st, Free> m_context;
};
