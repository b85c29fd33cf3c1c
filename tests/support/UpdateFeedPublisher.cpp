#include "UpdateFeedPublisher.h"

#include <openssl/evp.h>

namespace VorlaTest {

struct UpdateFeedPublisher::Key {
    EVP_PKEY* key = nullptr;
    ~Key() { EVP_PKEY_free(key); }
};

UpdateFeedPublisher::UpdateFeedPublisher()
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1) {
        m_key = std::make_unique<Key>();
        m_key->key = key;
    }
    EVP_PKEY_CTX_free(context);
}

UpdateFeedPublisher::~UpdateFeedPublisher() = default;

QByteArray UpdateFeedPublisher::publicKey() const
{
    QByteArray raw(32, '\0');
    std::size_t size = std::size_t(raw.size());
    if (!m_key || EVP_PKEY_get_raw_public_key(
                      m_key->key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1)
        return {};
    raw.resize(qsizetype(size));
    return raw;
}

QByteArray UpdateFeedPublisher::sign(const QByteArray& data) const
{
    QByteArray signature(64, '\0');
    std::size_t size = std::size_t(signature.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool signedData =
        m_key && context &&
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->key) == 1 &&
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       std::size_t(data.size())) == 1;
    EVP_MD_CTX_free(context);
    if (!signedData)
        return {};
    signature.resize(qsizetype(size));
    return signature;
}

UpdateFeedPublisher::Item UpdateFeedPublisher::signedItem(const QByteArray& package,
                                                          const QString& url) const
{
    Item item;
    item.url = url;
    item.length = quint64(package.size());
    item.signature = signatureText(package);
    return item;
}

namespace {

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

QByteArray UpdateFeedPublisher::appcast(const QList<Item>& items)
{
    QString document = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" "
        "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
        "xmlns:vorla=\"https://vorla.ai/xml-namespaces/update\">\n"
        "  <channel>\n    <title>Vorla AI</title>\n    <link>https://vorla.ai</link>\n");
    for (const Item& item : items) {
        document += QStringLiteral("    <item>\n      <title>Version %1</title>\n")
                        .arg(escaped(item.displayVersion));
        document += QStringLiteral("      <sparkle:version>%1</sparkle:version>\n")
                        .arg(escaped(item.buildVersion));
        document +=
            QStringLiteral("      <sparkle:shortVersionString>%1</sparkle:shortVersionString>\n")
                .arg(escaped(item.displayVersion));
        document += QStringLiteral("      <vorla:architecture>%1</vorla:architecture>\n")
                        .arg(escaped(item.architecture));
        if (item.critical)
            document += QStringLiteral("      <sparkle:criticalUpdate/>\n");
        if (item.releaseNotes)
            document +=
                QStringLiteral("      <sparkle:releaseNotesLink>%1</sparkle:releaseNotesLink>\n")
                    .arg(escaped(*item.releaseNotes));
        if (item.description)
            document += QStringLiteral("      <description><![CDATA[%1]]></description>\n")
                            .arg(*item.description);
        document += QStringLiteral("      <pubDate>Wed, 16 Dec 2026 10:00:00 +0000</pubDate>\n"
                                   "      <enclosure url=\"%1\" length=\"%2\" "
                                   "type=\"application/vnd.debian.binary-package\" "
                                   "sparkle:edSignature=\"%3\"/>\n    </item>\n")
                        .arg(escaped(item.url))
                        .arg(item.length)
                        .arg(escaped(item.signature));
    }
    document += QStringLiteral("  </channel>\n</rss>\n");
    return document.toUtf8();
}

} // namespace VorlaTest
