// Message text reaches the reply preview straight from the service. Whatever the text, the
// preview keeps within the limit plus the ellipsis and never leaves half a surrogate pair.

#include "preview/ReplyPreview.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cstddef>
#include <cstdint>

using namespace RorUdad;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VorlaCore::ChatMessage message;
    message.id = QStringLiteral("m1");
    message.direction = QStringLiteral("out");
    message.text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString preview = ReplyPreview::text(message);

    if (preview.isEmpty() || !preview.isValidUtf16())
        __builtin_trap();
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, preview);
    int count = 0;
    while (clusters.toNextBoundary() >= 0)
        ++count;
    if (count > ReplyPreview::maximumCharacters + 1)
        __builtin_trap();
    // One line, no white space at either end, no run of it inside.
    if (preview.front().isSpace() || preview.back().isSpace() || preview.contains(u'\n') ||
        preview.contains(u"  "))
        __builtin_trap();
    return 0;
}
