/*
 * Holds the accepted attachment types and checks a message's file sizes against the limits on
 * count, single size and total.
 */
#include "wire/AttachmentLimits.h"

namespace VorlaCore {

// Not consulted by accepts, which sees sizes alone; the type of a file has to be checked
// separately.
const QStringList AttachmentLimits::mimeTypes{
    QStringLiteral("text/plain"),
    QStringLiteral("text/markdown"),
    QStringLiteral("text/csv"),
    QStringLiteral("application/json"),
    QStringLiteral("application/pdf"),
    QStringLiteral("application/zip"),
    QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
    QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
    QStringLiteral("image/png"),
    QStringLiteral("image/jpeg"),
    QStringLiteral("image/webp"),
};

bool AttachmentLimits::accepts(const QList<qint64>& sizes)
{
    if (sizes.size() > maxFiles)
        return false;
    qint64 total = 0;
    for (const qint64 size : sizes) {
        if (size < 1 || size > maxFileBytes)
            return false;
        // Cannot overflow: at most five sizes, each checked above.
        total += size;
    }
    // Two files of 10,485,760 bytes pass with 20,971,520 in all; a third makes 31,457,280 and is
    // refused.
    return total <= maxTotalBytes;
}

} // namespace VorlaCore
