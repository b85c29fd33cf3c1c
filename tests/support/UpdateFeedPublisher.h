#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace VorlaTest {

// The publisher of an update feed as a test plays it: an Ed25519 key pair made for the test
// (no private key is kept anywhere else), signatures of packages, and appcast documents.
class UpdateFeedPublisher {
public:
    // One item of the feed, as written.
    struct Item {
        QString displayVersion = QStringLiteral("2.0.0");
        QString buildVersion = QStringLiteral("20");
        QString architecture = QStringLiteral("amd64");
        bool critical = false;
        std::optional<QString> description;
        std::optional<QString> releaseNotes;
        QString url;
        quint64 length = 0;
        // base64 of the Ed25519 signature.
        QString signature;
    };

    UpdateFeedPublisher();
    ~UpdateFeedPublisher();
    UpdateFeedPublisher(const UpdateFeedPublisher&) = delete;
    UpdateFeedPublisher& operator=(const UpdateFeedPublisher&) = delete;

    bool isValid() const { return bool(m_key); }
    // The raw public key (32 bytes) and its base64 text.
    QByteArray publicKey() const;
    QString publicKeyText() const { return QString::fromLatin1(publicKey().toBase64()); }
    // The raw signature (64 bytes) of `data`, and its base64 text.
    QByteArray sign(const QByteArray& data) const;
    QString signatureText(const QByteArray& data) const
    {
        return QString::fromLatin1(sign(data).toBase64());
    }

    // An item for `package` at `url`, with its true length and signature.
    Item signedItem(const QByteArray& package, const QString& url) const;

    // The appcast document of `items`.
    static QByteArray appcast(const QList<Item>& items);

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

} // namespace VorlaTest
