/*
 * Decodes a base64 Ed25519 public key and verifies a signature over a message with OpenSSL's EVP
 * interface. The decoder yields the raw 32 bytes that the verification takes as its key. Wrong
 * sizes and OpenSSL errors give the same answer as a signature that does not match: false.
 */
#include "updates/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace VorlaShell::UpdateSignature {

namespace {

// Lets unique_ptr release the OpenSSL objects on each return path.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

const unsigned char* bytes(QByteArrayView data)
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

} // namespace

std::optional<QByteArray> publicKeyFromBase64(QStringView text)
{
    const QByteArray encoded = text.toLatin1();
    // 32 bytes encode to 44 characters: ten groups of three bytes give 40, and the last two bytes
    // give three more and one "=".
    if (encoded.size() != 44 || text.size() != 44)
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding must give the same text: no other spelling of the same key is taken.
    if (!decoded || decoded.decoded.size() != publicKeySize ||
        decoded.decoded.toBase64() != encoded)
        return std::nullopt;
    return decoded.decoded;
}

bool verify(QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message)
{
    // OpenSSL gets bare pointers, so the sizes are settled before any of them is read.
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize)
        return false;
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, bytes(publicKey), std::size_t(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 signs the whole message in one pass: no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Success is exactly 1; OpenSSL reports errors with other values, negative ones included,
    // which must not count as true.
    return EVP_DigestVerify(context.get(), bytes(signature), std::size_t(signature.size()),
                            bytes(message), std::size_t(message.size())) == 1;
}

} // namespace VorlaShell::UpdateSignature
