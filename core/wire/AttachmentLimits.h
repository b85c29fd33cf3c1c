#pragma once

#include <QList>
#include <QStringList>

namespace VorlaCore {

// What the service accepts as attachments of one message.
struct AttachmentLimits final {
    AttachmentLimits() = delete;

    static constexpr qint64 maxFileBytes = 10'485'760;  // 10 MiB
    static constexpr qint64 maxTotalBytes = 26'214'400; // 25 MiB
    static constexpr qsizetype maxFiles = 5;
    static const QStringList mimeTypes;

    // At most `maxFiles` files of 1 to `maxFileBytes` bytes each, at most `maxTotalBytes`
    // in all. No attachment at all is accepted.
    static bool accepts(const QList<qint64>& sizes);
};

} // namespace VorlaCore
