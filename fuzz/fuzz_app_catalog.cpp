// Category labels and app keys come from the service: the display names and logo URLs take
// any text without failing and keep their shape.

#include "workspace/AppCatalog.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString shown = AppCategories::categoryDisplayName(text);
    if (shown.startsWith(u' ') || shown.endsWith(u' ') || shown.contains(u"  "))
        __builtin_trap();
    const QStringList names = AppCategories::normalizedCategories(text.split(u'\n'));
    if (names.contains(QString()))
        __builtin_trap();

    const QString logo = FeaturedApps::logoURL(text);
    const QString& base = FeaturedApps::logoBaseURL();
    if (!logo.startsWith(base) || logo.contains(u' ') || logo.indexOf(u'/', base.size()) >= 0)
        __builtin_trap();
    return 0;
}
