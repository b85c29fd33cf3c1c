/*
 * Finds "@" mentions in a text with ICU regular expressions and keeps their positions usable while
 * the text changes. The searching half compiles a pattern, points it at the text and turns match
 * offsets into ranges: mentionQuery looks back from the caret, mentionSpans looks for known
 * labels. The other half is arithmetic on spans already found, moving them past an edit or
 * converting positions to and from the compact text. No state is kept between calls, and the range
 * arithmetic clamps at the qint64 limits.
 */
#include "mention/Mentions.h"

#include <unicode/uregex.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace VorlaCore {

namespace {

// Ranges are built by callers memberwise: keep the arithmetic defined for any value.
qint64 addSaturated(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // An addition overflows only when both operands have the same sign, so the sign of b alone
    // tells which limit was passed.
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

qint64 subtractSaturated(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    // The mirror case: taking away a negative b can only pass the maximum, a positive b only the
    // minimum.
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

qint64 end(const TextRange& range)
{
    // The end is exclusive: a range at 2 with length 3 ends at 5, the first unit outside it.
    return addSaturated(range.location, range.length);
}

struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using Regex = std::unique_ptr<URegularExpression, RegexCloser>;

// ICU's own rules (not PCRE's): "\s" is Unicode white space, "$" also matches before a
// line terminator that ends the input. ICU works on the UTF-16 units of the QString, so
// its offsets are QString positions. Null when the pattern does not compile.
Regex compile(const QString& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    Regex regex(
        uregex_open(QStringView(pattern).utf16(), int32_t(pattern.size()), 0, &where, &status));
    if (U_FAILURE(status))
        return nullptr;
    return regex;
}

// Points the expression at `text`, which must outlive the search.
bool setText(URegularExpression* regex, QStringView text)
{
    // ICU takes the length as int32_t, and a longer text would be cut to a wrong length by the
    // cast below.
    if (text.size() > std::numeric_limits<int32_t>::max())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, text.utf16(), int32_t(text.size()), &status);
    return U_SUCCESS(status);
}

std::optional<TextRange> groupRange(URegularExpression* regex, int32_t group)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = uregex_start(regex, group, &status);
    const int32_t stop = uregex_end(regex, group, &status);
    // ICU gives -1 for a group that took no part in the match.
    if (U_FAILURE(status) || start < 0 || stop < start)
        return std::nullopt;
    return TextRange{start, stop - start};
}

// The label as a pattern that matches only itself: ASCII punctuation is escaped, every
// other character is literal in ICU outside a set.
QString literalPattern(const QString& label)
{
    QString quoted;
    quoted.reserve(label.size() * 2);
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        const bool punctuation = (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) ||
                                 (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
        if (punctuation)
            quoted.append(u'\\');
        quoted.append(c);
    }
    return quoted;
}

bool overlaps(const TextRange& a, const TextRange& b)
{
    // With exclusive ends, ranges that only touch do not overlap: {0, 4} and {4, 3} fail on 4 < 4.
    return a.location < end(b) && b.location < end(a);
}

bool beforeInText(const TextRange& a, const TextRange& b)
{
    return a.location < b.location;
}

// The offset helpers read only the ranges; sorting those spares copying the references.
QList<TextRange> rangesByLocation(const QList<MentionSpan>& spans)
{
    QList<TextRange> ranges;
    ranges.reserve(spans.size());
    for (const MentionSpan& span : spans)
        ranges.append(span.range);
    // Spans that come straight from mentionSpans are in order already and skip the sort.
    if (!std::is_sorted(ranges.cbegin(), ranges.cend(), beforeInText))
        std::stable_sort(ranges.begin(), ranges.end(), beforeInText);
    return ranges;
}

} // namespace

std::optional<MentionQuery> mentionQuery(const QString& text, TextRange selection)
{
    // QString::left() takes a negative count as "all of it": refuse such a caret first.
    if (selection.length != 0 || selection.location < 0 || selection.location > text.size())
        return std::nullopt;
    const QStringView beforeCaret = QStringView(text).left(qsizetype(selection.location));

    // For "hi @an" with the caret at 6, group 1 is {4, 2}. Stepping back over the "@" gives the
    // range {3, 3} with the text "an".
    const Regex regex = compile(QStringLiteral("(?:^|\\s)@([^\\s@]*)$"));
    if (!regex || !setText(regex.get(), beforeCaret))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!uregex_find(regex.get(), 0, &status) || U_FAILURE(status))
        return std::nullopt;
    const auto query = groupRange(regex.get(), 1);
    if (!query || query->location < 1)
        return std::nullopt;
    return MentionQuery{
        TextRange{query->location - 1, query->length + 1},
        beforeCaret.sliced(qsizetype(query->location), qsizetype(query->length)).toString()};
}

QList<MentionSpan> mentionSpans(const QString& text, const QList<MessageReference>& references)
{
    // Longer labels first, so that "Ann Lee" wins over "Ann" where both match.
    QList<const MessageReference*> byLength;
    byLength.reserve(references.size());
    for (const MessageReference& reference : references)
        byLength.append(&reference);
    // The sort is stable, so of two references with the same label the one given first claims the
    // text.
    std::stable_sort(byLength.begin(), byLength.end(), [](const auto* a, const auto* b) {
        return a->label.size() > b->label.size();
    });

    QList<MentionSpan> spans;
    for (const MessageReference* reference : byLength) {
        // An empty label would make a bare "@" a mention.
        if (reference->label.isEmpty())
            continue;
        const Regex regex =
            compile(QStringLiteral("(?<![\\p{L}\\p{N}_.@])@") + literalPattern(reference->label) +
                    QStringLiteral("(?![\\p{L}\\p{N}_])"));
        if (!regex || !setText(regex.get(), text))
            continue;
        UErrorCode status = U_ZERO_ERROR;
        while (uregex_findNext(regex.get(), &status) && U_SUCCESS(status)) {
            const auto range = groupRange(regex.get(), 0);
            if (!range)
                break;
            // In "@Ann Lee" the label "Ann Lee" takes {0, 8} first. "Ann" then matches at {0, 4}
            // as well, overlaps, and is discarded.
            const bool taken = std::any_of(spans.cbegin(), spans.cend(), [&](const auto& span) {
                return overlaps(span.range, *range);
            });
            if (!taken)
                spans.append(MentionSpan{*range, *reference});
        }
    }
    std::stable_sort(spans.begin(), spans.end(), [](const MentionSpan& a, const MentionSpan& b) {
        return beforeInText(a.range, b.range);
    });
    return spans;
}

QList<MentionSpan> mentionSpansAfterEdit(const QList<MentionSpan>& spans, TextRange edited,
                                         qint64 replacementLength)
{
    const qint64 editEnd = end(edited);
    const qint64 shift = subtractSaturated(replacementLength, edited.length);
    QList<MentionSpan> kept;
    kept.reserve(spans.size());
    for (const MentionSpan& span : spans) {
        // A span that ends exactly where the edit starts is untouched, so typing right behind a
        // mention keeps it. An insertion at 3 drops a span {1, 4}, which satisfies neither branch.
        if (end(span.range) <= edited.location) {
            kept.append(span);
        } else if (span.range.location >= editEnd) {
            // Replacing two units at 0 by five gives a shift of 3, so a span at 10 moves to 13.
            MentionSpan moved = span;
            moved.range.location = addSaturated(span.range.location, shift);
            kept.append(moved);
        }
    }
    return kept;
}

qint64 mentionCompactOffset(qint64 position, const QList<MentionSpan>& spans)
{
    position = std::max<qint64>(position, 0);
    qint64 removed = 0;
    for (const TextRange& range : rangesByLocation(spans)) {
        if (range.location >= position)
            break;
        // With one span {3, 4}, position 5 gives 3 - 0 + 1 = 4. Position 7, its end, falls through
        // and gives 7 - 3 = 4 too.
        if (position < end(range))
            return std::max<qint64>(addSaturated(subtractSaturated(range.location, removed), 1), 0);
        removed = addSaturated(removed, subtractSaturated(range.length, 1));
    }
    return std::max<qint64>(subtractSaturated(position, removed), 0);
}

qint64 mentionExpandedOffset(qint64 position, const QList<MentionSpan>& spans)
{
    position = std::max<qint64>(position, 0);
    qint64 added = 0;
    for (const TextRange& range : rangesByLocation(spans)) {
        // The span's start is converted to compact units before comparing. With one span {3, 4},
        // position 3 stays 3, while 4 lies behind the span's unit and becomes 4 + 3 = 7.
        if (subtractSaturated(range.location, added) >= position)
            break;
        added = addSaturated(added, subtractSaturated(range.length, 1));
    }
    return std::max<qint64>(addSaturated(position, added), 0);
}

} // namespace VorlaCore
