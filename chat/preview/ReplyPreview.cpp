#include "preview/ReplyPreview.h"

#include "preview/InlineMarkdown.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace RorUdad {

namespace {

// Every run of white space becomes one space; none is left at either end. All white space
// characters are in the Basic Multilingual Plane, so code units can be tested one by one.
QString foldWhiteSpace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out += u' ';
            pendingSpace = false;
        }
        out += c;
    }
    return out;
}

// Counts grapheme clusters only as far as the limit, so a long text costs no more than a
// short one here.
QString limited(const QString& text)
{
    if (text.size() <= ReplyPreview::maximumCharacters)
        return text; // never more clusters than code units
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (int count = 0; count < ReplyPreview::maximumCharacters; ++count) {
        cut = clusters.toNextBoundary();
        if (cut < 0 || cut >= text.size())
            return text;
    }
    return text.first(cut) + u'\u2026';
}

QString attachmentSentence(const VorlaCore::ChatMessage& message)
{
    static const QList<VorlaCore::ChatMessage::Conversation::Media> none;
    const auto& media = message.conversation ? message.conversation->media : none;
    const auto withPrefix = [&media](QStringView prefix) {
        return std::any_of(media.cbegin(), media.cend(), [prefix](const auto& entry) {
            return entry.mimeType.startsWith(prefix, Qt::CaseSensitive);
        });
    };
    if (withPrefix(u"audio/"))
        return QStringLiteral("Sent a voice message.");
    if (withPrefix(u"image/"))
        return QStringLiteral("Sent a photo.");
    if (!media.isEmpty())
        return QStringLiteral("Sent an attachment.");
    return QStringLiteral("Your vorla sent a message.");
}

} // namespace

QString ReplyPreview::text(const VorlaCore::ChatMessage& message)
{
    const QString line = foldWhiteSpace(plainInlineText(message.text));
    if (line.isEmpty())
        return attachmentSentence(message);
    return limited(line);
}

} // namespace RorUdad
