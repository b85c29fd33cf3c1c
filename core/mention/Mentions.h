#pragma once

#include "wire/MessageReference.h"

#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// A range of a text in UTF-16 code units, as QString counts them.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;

    bool operator==(const TextRange&) const = default;
};

// The "@" query being typed at the caret.
struct MentionQuery {
    TextRange range; // the "@" and the query after it, up to the caret
    QString text;    // without the "@"; may be empty

    bool operator==(const MentionQuery&) const = default;
};

// Where the text mentions a reference: the "@" and the reference's label.
struct MentionSpan {
    TextRange range;
    MessageReference reference;

    bool operator==(const MentionSpan&) const = default;
};

// The query that ends at the caret: an "@" at the start or after white space, followed by
// anything but white space and "@". None for a selection, or a caret outside the text.
std::optional<MentionQuery> mentionQuery(const QString& text, TextRange selection);

// Every mention of a reference's label, longer labels first, ordered by location. A
// mention is "@" not glued to a preceding letter, number, "_", "." or "@", and a label not
// followed by a letter, number or "_"; labels match case-sensitively and literally.
QList<MentionSpan> mentionSpans(const QString& text, const QList<MessageReference>& references);

// The spans that survive replacing `edited` by `replacementLength` units, moved to their
// new places. A span that the edit touches inside is dropped.
QList<MentionSpan> mentionSpansAfterEdit(const QList<MentionSpan>& spans, TextRange edited,
                                         qint64 replacementLength);

// Positions between the full text and the compact text, in which every span counts as one
// unit. A full position inside a span maps to just after its unit. Positions below 0 read
// as 0, and no result is below 0.
qint64 mentionCompactOffset(qint64 position, const QList<MentionSpan>& spans);
qint64 mentionExpandedOffset(qint64 position, const QList<MentionSpan>& spans);

} // namespace VorlaCore
