#include "account/OrganizationOrder.h"

#include "text/CanonicalText.h"

#include <QLocale>

#include <unicode/ucol.h>

#include <algorithm>
#include <memory>

namespace VorlaCore {

namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

UCollationResult collate(const UCollator* collator, const QString& a, const QString& b)
{
    return ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                        reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()));
}

} // namespace

QList<Identity::Organization> OrganizationOrder::sorted(QList<Identity::Organization> organizations)
{
    if (organizations.size() < 2)
        return organizations;
    // The "C" locale's collation is code unit order, upper case before lower: for display
    // names the root collation stands in for it.
    const QLocale locale;
    const QByteArray localeName =
        locale.language() == QLocale::C ? QByteArray() : locale.bcp47Name().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(localeName.constData(), &status));
    if (U_FAILURE(status)) {
        // Without a collator the names still order by code point, so the order stays total.
        collator.reset();
    } else {
        ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    }

    std::stable_sort(organizations.begin(), organizations.end(),
                     [&collator](const Identity::Organization& a, const Identity::Organization& b) {
                         const int byName = collator ? int(collate(collator.get(), a.name, b.name))
                                                     : compareCodePoints(a.name, b.name);
                         if (byName != 0)
                             return byName < 0;
                         return canonicallyLess(a.id, b.id);
                     });
    return organizations;
}

} // namespace VorlaCore
