#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace VorlaShell {

// Ed25519 signatures of downloaded updates, checked with OpenSSL against the key pinned in the
// build's information keys.
namespace UpdateSignature {

constexpr qsizetype publicKeySize = 32;
constexpr qsizetype signatureSize = 64;

// The raw public key from its base64 text (44 characters); nothing else is accepted.
std::optional<QByteArray> publicKeyFromBase64(QStringView text);

// Whether `signature` is the Ed25519 signature of `message` by `publicKey`.
bool verify(QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message);

} // namespace UpdateSignature

} // namespace VorlaShell
