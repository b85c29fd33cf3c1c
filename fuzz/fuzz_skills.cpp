// Skill files come from the member's disk and skill lists from the service: the front-matter
// reader takes any text, and the list decoder any bytes, without failing.

#include "workspace/AssistantSkills.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)decodeBody<AssistantSkills>(bytes);

    const QString text = QString::fromUtf8(bytes);
    const QString defaultName = QStringLiteral("Untitled");
    const SkillUpload upload(defaultName, text);
    if (upload.content != text || upload.name.isEmpty())
        __builtin_trap();
    if (!text.startsWith(u"---") && !text.trimmed().startsWith(u"---") &&
        upload.name != defaultName)
        __builtin_trap();
    return 0;
}
