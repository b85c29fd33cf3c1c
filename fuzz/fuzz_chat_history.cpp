// History pages reach the page decoder unchecked, and their messages the merge. The merge
// must give one message per id in display order whatever the page holds, and folding a
// page in two steps must give what folding it at once gives: the guards only ever compare
// an incoming message with the entry held at that moment.

#include "text/CanonicalText.h"
#include "wire/ChatHistory.h"
#include "json/JsonReader.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

namespace {

// Whether `b` may follow `a` in display order.
bool inOrder(const ChatMessage& a, const ChatMessage& b)
{
    if (a.sequence.has_value() != b.sequence.has_value())
        return a.sequence.has_value();
    const QString idA = a.id.normalized(QString::NormalizationForm_C);
    const QString idB = b.id.normalized(QString::NormalizationForm_C);
    if (a.sequence) {
        if (*a.sequence != *b.sequence)
            return *a.sequence < *b.sequence;
    } else if (const int order =
                   compareCodePoints(a.createdAt.normalized(QString::NormalizationForm_C),
                                     b.createdAt.normalized(QString::NormalizationForm_C))) {
        return order < 0;
    }
    return compareCodePoints(idA, idB) < 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto page = decodeBody<ChatHistory>(bytes);
    if (!page)
        return 0;

    const QList<ChatMessage>& messages = page->messages;
    const QList<ChatMessage> merged = mergeChatHistory({}, messages);

    QSet<QString> ids;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const QString id = merged[i].id.normalized(QString::NormalizationForm_C);
        if (ids.contains(id))
            __builtin_trap();
        ids.insert(id);
        if (i > 0 && !inOrder(merged[i - 1], merged[i]))
            __builtin_trap();
    }

    if (mergeChatHistory(merged, {}) != merged)
        __builtin_trap();

    const qsizetype half = messages.size() / 2;
    const auto stepwise =
        mergeChatHistory(mergeChatHistory({}, messages.first(half)), messages.sliced(half));
    if (stepwise != merged)
        __builtin_trap();
    return 0;
}
