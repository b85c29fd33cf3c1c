/*
 * Decodes an email draft from a chat part's JSON, writes it back, renders it as plain card text
 * and cuts that text off the end of a message again. Decoding checks the size limits only once all
 * members have been read. The cut rebuilds the card text from the current fields, so it matches
 * only while the draft still holds the values, up to canonical equivalence, that the text was made
 * from.
 */
#include "email/EmailDraftPart.h"

#include "text/CanonicalText.h"
#include "json/JsonWriter.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

namespace VorlaCore {

namespace {

// Whether two texts hold the same user-perceived characters, one by one, canonically
// equivalent characters counting as equal.
bool sameCharacters(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    QTextBoundaryFinder left(QTextBoundaryFinder::Grapheme, a.data(), a.size());
    QTextBoundaryFinder right(QTextBoundaryFinder::Grapheme, b.data(), b.size());
    qsizetype leftStart = 0;
    qsizetype rightStart = 0;
    // The offsets are kept apart because equal characters may differ in length: U+00E9 ends at 1,
    // while "e" with a combining accent ends at 2. A finder answers -1 past its last boundary, so
    // the texts match only when both run out in the same pass.
    for (;;) {
        const qsizetype leftEnd = left.toNextBoundary();
        const qsizetype rightEnd = right.toNextBoundary();
        if (leftEnd == -1 || rightEnd == -1)
            return leftEnd == rightEnd;
        if (!canonicallyEqual(a.sliced(leftStart, leftEnd - leftStart),
                              b.sliced(rightStart, rightEnd - rightStart)))
            return false;
        leftStart = leftEnd;
        rightStart = rightEnd;
    }
}

} // namespace

Decoded<EmailDraftPart> EmailDraftPart::fromJson(const QJsonObject& partObject)
{
    JsonReader r(partObject);
    EmailDraftPart draft;
    draft.accountId = uuidText(r.required<QUuid>(u"accountId"));
    draft.providerDraftId = r.optional<CanonicalText>(u"providerDraftId");
    draft.to = r.required<CanonicalTextList>(u"to");
    draft.cc = r.listOrEmpty<CanonicalText>(u"cc");
    draft.bcc = r.listOrEmpty<CanonicalText>(u"bcc");
    draft.subject = r.required<CanonicalText>(u"subject");
    draft.body = r.required<CanonicalText>(u"body");

    // Bounds are checked only when all reads succeeded; otherwise a missing `to` could be reported
    // as an empty one. The broken bounds go into one error together.
    if (r.ok()) {
        QStringList broken;
        if (draft.to.isEmpty() || draft.to.size() > maxRecipients)
            broken << QStringLiteral("to has %1 entries").arg(draft.to.size());
        if (draft.cc.size() > maxRecipients)
            broken << QStringLiteral("cc has %1 entries").arg(draft.cc.size());
        if (draft.bcc.size() > maxRecipients)
            broken << QStringLiteral("bcc has %1 entries").arg(draft.bcc.size());
        if (draft.subject.text().size() > maxSubjectLength)
            broken << QStringLiteral("subject is %1 units long").arg(draft.subject.text().size());
        if (draft.body.text().size() > maxBodyLength)
            broken << QStringLiteral("body is %1 units long").arg(draft.body.text().size());
        if (!broken.isEmpty())
            r.fail(DecodeError::invalidResponse(QStringLiteral("email draft out of bounds: ") +
                                                broken.join(QStringLiteral(", "))));
    }
    return r.finish(std::move(draft));
}

void EmailDraftPart::writeTo(QJsonObject& partObject) const
{
    partObject.insert(QLatin1StringView("accountId"), accountId.text());
    if (providerDraftId)
        partObject.insert(QLatin1StringView("providerDraftId"), providerDraftId->text());
    partObject.insert(QLatin1StringView("to"), toJsonArray(to));
    partObject.insert(QLatin1StringView("cc"), toJsonArray(cc));
    partObject.insert(QLatin1StringView("bcc"), toJsonArray(bcc));
    partObject.insert(QLatin1StringView("subject"), subject.text());
    partObject.insert(QLatin1StringView("body"), body.text());
}

QString EmailDraftPart::emailDraftSummary() const
{
    const QString separator = QStringLiteral(", ");
    QString summary = QStringLiteral("Email draft\nTo: ") + plainTexts(to).join(separator);
    if (!cc.isEmpty())
        summary += QStringLiteral("\nCc: ") + plainTexts(cc).join(separator);
    if (!bcc.isEmpty())
        summary += QStringLiteral("\nBcc: ") + plainTexts(bcc).join(separator);
    summary +=
        QStringLiteral("\nSubject: ") + subject.text() + QStringLiteral("\n\n") + body.text();
    return summary;
}

QString EmailDraftPart::strippingEmailDraftSummary(const QString& text) const
{
    // One string serves both comparisons: all of it for a card that follows other text, and the
    // view past its two line feeds for a text that is nothing but the card.
    const QString suffix = QStringLiteral("\n\n") + emailDraftSummary();
    const QStringView summary = QStringView(suffix).sliced(2);
    if (sameCharacters(text, summary))
        return QString();

    // A line feed has no other equivalent form, so the part of the text that matches the two
    // line feeds and the card text holds as many line feeds as they do and starts with one.
    const qsizetype lineFeeds = suffix.count(u'\n');
    // Walks back from the end, one line feed per pass. A card with four line feeds gives a
    // `suffix` with six; when "Hi" precedes it, the sixth from the end is at index 2, so `start`
    // stops there and "Hi" is returned.
    qsizetype start = text.size();
    for (qsizetype seen = 0; seen < lineFeeds; ++seen) {
        // lastIndexOf() takes -1 as the last character, so going on from 0 would search from the
        // end of the text again.
        if (start == 0)
            return text;
        start = text.lastIndexOf(u'\n', start - 1);
        if (start < 0)
            return text;
    }
    // "\r\n" is one character, not a line feed: no match starts inside it.
    if (start > 0 && text[start - 1] == u'\r')
        return text;
    if (!sameCharacters(QStringView(text).sliced(start), suffix))
        return text;
    return text.first(start);
}

} // namespace VorlaCore
