#pragma once

#include "updates/UpdateFramework.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <expected>
#include <optional>

namespace VorlaShell {

// One update of the feed, as published: an RSS item in the common appcast form.
struct AppcastItem {
    // sparkle:shortVersionString, shown to the member.
    QString displayVersion;
    // sparkle:version, compared with the running build's version.
    QString buildVersion;
    // sparkle:criticalUpdate present.
    bool critical = false;
    // The item's description (HTML or plain lines), absent when it has none.
    std::optional<QString> description;
    // sparkle:releaseNotesLink, checked only for being a URL: it is fetched over https alone.
    std::optional<QUrl> releaseNotes;
    // vorla:architecture, the Debian architecture the package is built for.
    QString architecture;
    // The enclosure: an https address, the exact length in bytes and the Ed25519 signature of
    // the file (sparkle:edSignature, 64 bytes).
    QUrl url;
    quint64 length = 0;
    QByteArray signature;

    UpdateFeedItem feedItem() const;
    bool operator==(const AppcastItem&) const = default;
};

namespace Appcast {

inline const QString sparkleNamespace =
    QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
inline const QString vorlaNamespace = QStringLiteral("https://vorla.ai/xml-namespaces/update");

// The largest package the feed may announce.
constexpr quint64 maximumLength = quint64(1) << 30;

// A feed as read: the items the program can use, and why each other item was left out
// ("item 2 has no valid build version"), in the feed's order.
struct Feed {
    QList<AppcastItem> items;
    QStringList skipped;
};

// Reads the feed strictly: well-formed XML, one RSS 2.0 channel and no document type
// declaration, or the whole feed is refused with its first fault. An item that is incomplete or
// holds a value the program cannot read is left out with its reason, so one bad item does not
// hide the others. Elements the program does not use are skipped.
std::expected<Feed, QString> parse(QByteArrayView document);

// The newest item for `architecture` whose build version is above `currentBuild`.
std::optional<AppcastItem> newest(const QList<AppcastItem>& items, QStringView architecture,
                                  QStringView currentBuild);

} // namespace Appcast

// Build versions are dot-separated decimal numbers ("42", "1.10.3"), compared number by number
// with missing numbers read as 0. Nothing else is accepted: no blanks, signs or letters.
std::optional<QList<quint64>> parseBuildVersion(QStringView text);
// Negative, zero or positive as `a` is below, equal to or above `b`; both must parse.
int compareBuildVersions(const QList<quint64>& a, const QList<quint64>& b);

} // namespace VorlaShell
