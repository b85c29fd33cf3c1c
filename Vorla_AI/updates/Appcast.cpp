/*
 * Turns the bytes of an appcast feed into usable update items and picks the one to offer. parse()
 * runs one Reader over the document: read() checks the outer RSS shell, readChannel() walks the
 * channel and readItem() gathers the elements of one item. Two kinds of fault run side by side:
 * m_fault condemns the whole document and makes the steps return false, while an item's own fault
 * string only moves that item to the skipped list. newest() then works on the finished list, using
 * the same build-version parsing and comparison that the item checks rely on.
 */
#include "updates/Appcast.h"

#include <QXmlStreamReader>

#include <limits>

namespace VorlaShell {

// The values are matched by position, so their order must follow UpdateFeedItem. Address, length,
// signature, architecture and notes link stay behind in the item.
UpdateFeedItem AppcastItem::feedItem() const
{
    return UpdateFeedItem{displayVersion, critical, description, buildVersion};
}

std::optional<QList<quint64>> parseBuildVersion(QStringView text)
{
    // An empty text is refused here, and an empty part is refused in the loop, so "1..2", ".5" and
    // "7." all fail rather than having a zero filled in.
    if (text.isEmpty())
        return std::nullopt;
    QList<quint64> numbers;
    for (const QStringView part : text.split(u'.')) {
        // At most 18 digits, so no number overflows.
        if (part.isEmpty() || part.size() > 18)
            return std::nullopt;
        quint64 number = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            // Shifts the number one decimal place and adds the digit: "10" goes 0, 1, 10. Thus
            // "1.10.3" becomes the list 1, 10, 3.
            number = number * 10 + (c.unicode() - u'0');
        }
        numbers.append(number);
    }
    return numbers;
}

int compareBuildVersions(const QList<quint64>& a, const QList<quint64>& b)
{
    // Running to the longer list lets the missing numbers count as 0: 1.2 equals 1.2.0 but is
    // below 1.2.1. The first differing number decides, so 1.10 is above 1.9.
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        const quint64 x = a.value(i, 0);
        const quint64 y = b.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

namespace Appcast {

namespace {

// The reader with the first fault of the document seen; every step stops once there is one. A
// fault of one item only leaves that item out.
class Reader {
public:
    // The bytes are copied into an array for the XML reader, so the view need not outlive the
    // constructor.
    explicit Reader(QByteArrayView document) : m_xml(document.toByteArray()) {}

    std::expected<Feed, QString> read();

private:
    bool fail(const QString& fault)
    {
        // The first fault is kept because later ones are often only its consequences. The constant
        // false lets a caller report and leave in one statement.
        if (m_fault.isEmpty())
            m_fault = fault;
        return false;
    }
    // Moves to the next start or end element, refusing a document type declaration. Text
    // between the elements of an item is that item's fault when `loose` is given, otherwise
    // the document's.
    bool next(QString* loose = nullptr);
    bool readChannel();
    bool readItem();
    // The text of the current element; markup inside it is the item's fault.
    bool readText(const QString& name, std::optional<QString>& into, QString& itemFault);
    void readEnclosure(AppcastItem& item, QString& itemFault);

    QXmlStreamReader m_xml;
    QString m_fault;
    Feed m_feed;
    int m_itemsSeen = 0;
};

// Keeps the first fault of an item.
void noteFault(QString& itemFault, const QString& fault)
{
    if (itemFault.isEmpty())
        itemFault = fault;
}

bool Reader::next(QString* loose)
{
    // Comments and processing instructions fall to the default case and are passed over. The loop
    // ends without a result only when the reader has failed or the document has run out, and both
    // are faults here because a caller still expects an element.
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::DTD:
            return fail(QStringLiteral("the feed declares a document type"));
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement:
            return true;
        case QXmlStreamReader::Characters:
            if (!m_xml.isWhitespace()) {
                const QString fault =
                    QStringLiteral("text outside an element at line %1").arg(m_xml.lineNumber());
                if (!loose)
                    return fail(fault);
                noteFault(*loose, QStringLiteral("has ") + fault);
            }
            break;
        default:
            break;
        }
    }
    if (m_xml.hasError())
        return fail(QStringLiteral("the feed is not well-formed XML: ") + m_xml.errorString());
    return fail(QStringLiteral("the feed ends early"));
}

// Must run once per Reader, since it consumes the document. The first element has to be an rss
// element without a namespace and with version 2.0 before anything inside is looked at.
std::expected<Feed, QString> Reader::read()
{
    if (!next())
        return std::unexpected(m_fault);
    if (m_xml.name() != u"rss" || !m_xml.namespaceUri().isEmpty())
        return std::unexpected(QStringLiteral("the feed is not an RSS document"));
    if (m_xml.attributes().value(QLatin1StringView("version")) != u"2.0")
        return std::unexpected(QStringLiteral("the feed is not RSS 2.0"));

    int channels = 0;
    // The loop ends at the closing rss tag or at a fault that next() has already recorded.
    while (next() && m_xml.isStartElement()) {
        // The count is raised last in the condition, so it counts only real channel elements; the
        // second one makes it 2 and ends the reading.
        if (m_xml.name() != u"channel" || !m_xml.namespaceUri().isEmpty() || ++channels > 1) {
            fail(QStringLiteral("the feed must hold one channel and nothing else"));
            break;
        }
        if (!readChannel())
            break;
    }
    // Asked only while there is no fault, so a more exact reason from the loop is not replaced by
    // this general one.
    if (m_fault.isEmpty() && channels != 1)
        fail(QStringLiteral("the feed has no channel"));
    if (m_fault.isEmpty()) {
        // Nothing may follow the document element.
        while (!m_xml.atEnd() && m_xml.readNext() != QXmlStreamReader::Invalid) {
            if (m_xml.isStartElement() || m_xml.isDTD() ||
                (m_xml.isCharacters() && !m_xml.isWhitespace())) {
                fail(QStringLiteral("content follows the feed"));
                break;
            }
        }
        if (m_xml.hasError())
            fail(QStringLiteral("the feed is not well-formed XML: ") + m_xml.errorString());
    }
    if (!m_fault.isEmpty())
        return std::unexpected(m_fault);
    return m_feed;
}

bool Reader::readChannel()
{
    // Entered just after the channel's start tag. Each child is consumed up to its own end tag, so
    // an end element seen here is the channel's.
    while (next()) {
        if (m_xml.isEndElement())
            return true;
        if (m_xml.name() == u"item" && m_xml.namespaceUri().isEmpty()) {
            if (!readItem())
                return false;
        } else {
            // Skipping gives no result of its own. If the XML breaks inside the skipped element,
            // the following next() finds the reader at its end with an error and reports it.
            m_xml.skipCurrentElement();
        }
    }
    return false;
}

// Entered on the element's start tag and left on its end tag. False means that the document is
// broken; a repeated element or inner markup is only noted against the item, and true is returned
// so that reading can go on with the next element.
bool Reader::readText(const QString& name, std::optional<QString>& into, QString& itemFault)
{
    if (into)
        noteFault(itemFault, QStringLiteral("has more than one %1").arg(name));
    QString text;
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::Characters:
            // Text is joined because a comment or inner element can split it into several pieces.
            // It is not trimmed, so blanks around a build version make that version invalid later.
            text += m_xml.text();
            break;
        case QXmlStreamReader::StartElement:
            noteFault(itemFault, QStringLiteral("has a %1 that is not plain text").arg(name));
            m_xml.skipCurrentElement();
            break;
        case QXmlStreamReader::EndElement:
            // A repeated element is still read to its end to keep the reader in step, but the
            // first value stays.
            if (!into)
                into = text;
            return true;
        default:
            break;
        }
    }
    return fail(QStringLiteral("the feed is not well-formed XML: ") + m_xml.errorString());
}

bool isHttps(const QUrl& url)
{
    // QUrl keeps the scheme in lower case, so this comparison also takes "HTTPS". An address
    // carrying a user name or password is refused.
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

// Digits only, at most 18 of them: a build version of one number.
std::optional<quint64> parseLength(QStringView text)
{
    // Reusing the build-version parser brings its limits along: no sign, no blank, and at most 18
    // digits.
    const auto numbers = parseBuildVersion(text);
    if (!numbers || numbers->size() != 1 || text.contains(u'.'))
        return std::nullopt;
    return numbers->first();
}

void Reader::readEnclosure(AppcastItem& item, QString& itemFault)
{
    // The attributes are copied before the element is skipped, since skipping moves the reader on
    // to the end tag, which has none. Skipping first also means that every early return below
    // leaves the reader in the right place.
    const QXmlStreamAttributes attributes = m_xml.attributes();
    m_xml.skipCurrentElement();
    const QString url = attributes.value(QLatin1StringView("url")).toString();
    item.url = QUrl(url, QUrl::StrictMode);
    if (!isHttps(item.url))
        return noteFault(itemFault, QStringLiteral("has an enclosure address that is not https"));
    if (!attributes.hasAttribute(QLatin1StringView("length")))
        return noteFault(itemFault, QStringLiteral("has an enclosure with no length"));
    // The limit itself is allowed: 1073741824 bytes pass, one more does not. Zero is refused
    // because a package cannot be empty.
    const auto length = parseLength(attributes.value(QLatin1StringView("length")));
    if (!length || *length == 0 || *length > maximumLength)
        return noteFault(itemFault,
                         QStringLiteral("has an enclosure length that is not a number of bytes"));
    item.length = *length;
    const QByteArray signature =
        attributes.value(sparkleNamespace, QLatin1StringView("edSignature")).toLatin1();
    // Decoding stops at the first character that is not base64 instead of passing over it. The 64
    // bytes of an Ed25519 signature take 88 characters with padding.
    const auto decoded =
        QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
    if (signature.isEmpty() || !decoded || decoded.decoded.size() != 64)
        return noteFault(itemFault, QStringLiteral("has an enclosure with no valid Ed25519 "
                                                   "signature"));
    item.signature = decoded.decoded;
}

bool isArchitectureName(QStringView text)
{
    if (text.isEmpty())
        return false;
    // Takes names such as "amd64" or "arm64"; capitals, blanks and underscores are refused.
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    }
    return true;
}

bool isDisplayText(QStringView text)
{
    // Holds the text to 1 to 64 UTF-16 units without blanks at either end, as it is shown to the
    // member and also becomes part of the expected package version.
    if (text.isEmpty() || text.size() > 64 || text.trimmed().size() != text.size())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool Reader::readItem()
{
    AppcastItem item;
    std::optional<QString> version;
    std::optional<QString> shortVersion;
    std::optional<QString> notesLink;
    std::optional<QString> architecture;
    bool critical = false;
    bool enclosure = false;
    // The first thing wrong with this item; the document itself reads on.
    QString itemFault;
    // Counts left-out items too, so the number in a skip reason is the item's place in the feed.
    const int index = ++m_itemsSeen;

    while (next(&itemFault)) {
        if (m_xml.isEndElement())
            break;
        // Both are views into the reader and hold only until it moves, so they serve to choose a
        // branch and are not used after one has read on.
        const QStringView name = m_xml.name();
        const QStringView space = m_xml.namespaceUri();
        bool read = true;
        if (space == sparkleNamespace && name == u"version") {
            read = readText(QStringLiteral("build version"), version, itemFault);
        } else if (space == sparkleNamespace && name == u"shortVersionString") {
            read = readText(QStringLiteral("display version"), shortVersion, itemFault);
        } else if (space == sparkleNamespace && name == u"releaseNotesLink") {
            read = readText(QStringLiteral("release-notes link"), notesLink, itemFault);
        } else if (space == sparkleNamespace && name == u"criticalUpdate") {
            if (critical)
                noteFault(itemFault, QStringLiteral("is marked critical twice"));
            // The element's presence alone marks the update; whatever it contains is skipped.
            critical = true;
            m_xml.skipCurrentElement();
        } else if (space == vorlaNamespace && name == u"architecture") {
            read = readText(QStringLiteral("architecture"), architecture, itemFault);
        } else if (space.isEmpty() && name == u"description") {
            read = readText(QStringLiteral("description"), item.description, itemFault);
        } else if (space.isEmpty() && name == u"enclosure") {
            if (enclosure)
                noteFault(itemFault, QStringLiteral("has more than one enclosure"));
            enclosure = true;
            readEnclosure(item, itemFault);
        } else {
            m_xml.skipCurrentElement();
        }
        if (!read)
            return false;
    }
    // The loop also ends when next() meets a fault of the document, and then the half-read item
    // must not be judged.
    if (!m_fault.isEmpty())
        return false;

    // The required values are checked after the whole item is read, because its elements may come
    // in any order.
    if (!version || !parseBuildVersion(*version))
        noteFault(itemFault, QStringLiteral("has no valid build version"));
    if (!shortVersion || !isDisplayText(*shortVersion))
        noteFault(itemFault, QStringLiteral("has no valid display version"));
    if (!architecture || !isArchitectureName(*architecture))
        noteFault(itemFault, QStringLiteral("names no architecture"));
    if (!enclosure)
        noteFault(itemFault, QStringLiteral("has no enclosure"));
    if (notesLink) {
        const QUrl link(*notesLink, QUrl::StrictMode);
        // A relative link such as "notes.html" has no base to resolve against, so it costs the
        // item its place. A missing link is fine.
        if (!link.isValid() || link.isRelative())
            noteFault(itemFault, QStringLiteral("has a release-notes link that is no address"));
        item.releaseNotes = link;
    }
    if (!itemFault.isEmpty()) {
        m_feed.skipped.append(QStringLiteral("item %1 %2").arg(index).arg(itemFault));
        // True although the item is dropped: the channel reads on to the next one.
        return true;
    }
    item.buildVersion = *version;
    item.displayVersion = *shortVersion;
    item.architecture = *architecture;
    item.critical = critical;
    m_feed.items.append(std::move(item));
    return true;
}

} // namespace

std::expected<Feed, QString> parse(QByteArrayView document)
{
    return Reader(document).read();
}

std::optional<AppcastItem> newest(const QList<AppcastItem>& items, QStringView architecture,
                                  QStringView currentBuild)
{
    // Without a readable running version nothing can be called newer, so there is no offer.
    const auto current = parseBuildVersion(currentBuild);
    if (!current)
        return std::nullopt;
    std::optional<AppcastItem> best;
    std::optional<QList<quint64>> bestVersion;
    for (const AppcastItem& item : items) {
        const auto version = parseBuildVersion(item.buildVersion);
        if (item.architecture != architecture || !version ||
            compareBuildVersions(*version, *current) <= 0)
            continue;
        // Only a strictly higher version replaces the best so far, so of two items with the same
        // version the first listed wins. With 41 running, items 42, 43 and 42 give 43.
        if (!bestVersion || compareBuildVersions(*version, *bestVersion) > 0) {
            best = item;
            bestVersion = version;
        }
    }
    return best;
}

} // namespace Appcast

} // namespace VorlaShell
