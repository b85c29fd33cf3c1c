// Mention functions take any text a member types and ranges from the editor. Whatever the
// input, they must stay inside the text and keep their own promises: a query starts with
// "@" and ends at the caret (or before a final line terminator), spans are ordered, disjoint
// and spell "@" plus their label, and compact and full offsets of positions outside
// mentions map back onto each other.

#include "mention/Mentions.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Mostly characters that matter to the patterns, with raw UTF-16 units (lone surrogates
// among them) mixed in.
QString textFrom(FuzzedDataProvider& data, std::size_t maxUnits)
{
    static const QString alphabet = QStringLiteral("@@@  AnLe_.-(\n\r1\u00A0\u2028\u3000") +
                                    QStringLiteral("\U0001F600\U0001D400\U0001D7D9");
    QString text;
    const std::size_t units = data.ConsumeIntegralInRange<std::size_t>(0, maxUnits);
    for (std::size_t i = 0; i < units && data.remaining_bytes() > 0; ++i) {
        const auto pick = data.ConsumeIntegral<std::uint8_t>();
        if (pick < 0xF0)
            text.append(alphabet.at(pick % alphabet.size()));
        else
            text.append(QChar(data.ConsumeIntegral<std::uint16_t>()));
    }
    return text;
}

TextRange rangeFrom(FuzzedDataProvider& data, qint64 textSize)
{
    // Usually near the text, sometimes anywhere at all.
    if (data.ConsumeBool())
        return {data.ConsumeIntegral<qint64>(), data.ConsumeIntegral<qint64>()};
    return {data.ConsumeIntegralInRange<qint64>(-2, textSize + 2),
            data.ConsumeIntegralInRange<qint64>(-2, textSize + 2)};
}

void checkQuery(const QString& text, TextRange selection)
{
    const auto query = mentionQuery(text, selection);
    if (!query)
        return;
    check(selection.length == 0 && selection.location >= 0 && selection.location <= text.size());
    check(query->range.location >= 0 && query->range.length >= 1);
    // The query ends at the caret, or before one line terminator that ends the text.
    const qint64 gap = selection.location - (query->range.location + query->range.length);
    check(gap >= 0 && gap <= 2);
    check(text.at(query->range.location) == u'@');
    check(query->text == text.mid(query->range.location + 1, query->range.length - 1));
}

QList<MentionSpan> checkSpans(const QString& text, const QList<MessageReference>& references)
{
    const QList<MentionSpan> spans = mentionSpans(text, references);
    qint64 previousEnd = 0;
    for (const MentionSpan& span : spans) {
        const TextRange r = span.range;
        check(r.location >= previousEnd && r.length >= 2 && r.location + r.length <= text.size());
        check(text.at(r.location) == u'@');
        check(text.mid(r.location + 1, r.length - 1) == span.reference.label);
        previousEnd = r.location + r.length;
    }
    return spans;
}

void checkOffsets(const QList<MentionSpan>& spans, qint64 textSize)
{
    // The positions where the mapping changes: the ends of the text and around each span.
    QList<qint64> positions{0, textSize};
    for (const MentionSpan& span : spans) {
        for (qint64 p = span.range.location - 1; p <= span.range.location + 2; ++p)
            positions.append(p);
        const qint64 end = span.range.location + span.range.length;
        positions.append({end - 1, end, end + 1});
    }
    std::sort(positions.begin(), positions.end());
    // Each call walks every span: a bounded sample keeps a text full of mentions fast.
    const qsizetype stride = positions.size() / 64 + 1;
    qint64 previous = 0;
    for (qsizetype i = 0; i < positions.size(); i += stride) {
        const qint64 position = positions.at(i);
        if (position < 0 || position > textSize)
            continue;
        const qint64 compact = mentionCompactOffset(position, spans);
        check(compact >= previous && compact <= position);
        previous = compact;
        const bool inside = std::any_of(spans.cbegin(), spans.cend(), [&](const auto& span) {
            return span.range.location < position &&
                   position < span.range.location + span.range.length;
        });
        if (!inside)
            check(mentionExpandedOffset(compact, spans) == position);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const QString text = textFrom(data, 512);
    const qint64 textSize = text.size();

    checkQuery(text, rangeFrom(data, textSize));
    checkQuery(text, {data.ConsumeIntegralInRange<qint64>(0, textSize), 0});

    // Labels cut from the text itself, so that they do occur in it.
    QList<MessageReference> references;
    const int count = data.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        QString label;
        if (data.ConsumeBool() && textSize > 0) {
            const auto from = data.ConsumeIntegralInRange<qint64>(0, textSize - 1);
            label = text.mid(from, data.ConsumeIntegralInRange<qint64>(0, 12));
        } else {
            label = textFrom(data, 8);
        }
        references.append(data.ConsumeBool() ? MessageReference::file(QString::number(i), label)
                                             : MessageReference::app("k", std::nullopt, label));
    }
    const QList<MentionSpan> spans = checkSpans(text, references);
    checkOffsets(spans, textSize);

    // Edits and offsets with arbitrary ranges must stay defined (UBSan watches the sums).
    const TextRange edited = rangeFrom(data, textSize);
    const qint64 replacement = data.ConsumeBool() ? data.ConsumeIntegral<qint64>()
                                                  : data.ConsumeIntegralInRange<qint64>(0, 8);
    const QList<MentionSpan> after = mentionSpansAfterEdit(spans, edited, replacement);
    check(after.size() <= spans.size());
    const qint64 position = data.ConsumeIntegral<qint64>();
    check(mentionCompactOffset(position, after) >= 0);
    check(mentionExpandedOffset(position, after) >= 0);
    return 0;
}
