#include "updates/ReleaseNotes.h"

#include <QRegularExpression>

namespace VorlaShell {

namespace {

// Every line ending a description may use, not only "\n".
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QList<QStringView> listItems(QStringView text)
{
    QList<QStringView> pieces = text.split(u"<li>");
    QList<QStringView> items;
    if (pieces.size() <= 1)
        return items;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QStringView piece = pieces.at(i);
        const qsizetype end = piece.indexOf(u"</li>");
        items.append(end < 0 ? piece : piece.first(end));
    }
    return items;
}

QList<QStringView> lines(QStringView text)
{
    QList<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text.at(i))) {
            result.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    result.append(text.sliced(start));
    return result;
}

} // namespace

QStringList releaseNoteItems(QStringView description)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QList<QStringView> items = listItems(description);
    if (items.isEmpty())
        items = lines(description);
    QStringList notes;
    for (QStringView item : items) {
        QString note = item.toString();
        note.remove(tag);
        note = note.trimmed();
        if (!note.isEmpty())
            notes.append(note);
    }
    return notes;
}

} // namespace VorlaShell
