// Account and workspace answers reach their decoders and error-body readers unchecked, and
// a usage allowance of any values reaches the projection. None may crash, and the
// projection must keep its ranges whatever the numbers. Company sign-on answers decode or
// fail, and a return address of any text ends the sign-in only on the service's own host.

#include "account/AccountRequestError.h"
#include "account/AgentUsage.h"
#include "account/OrganizationSSO.h"
#include "account/ProblemError.h"
#include "account/ProfileBilling.h"
#include "account/ProfileSummary.h"
#include "account/UsageSummary.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void project(const AgentUsage::Allowance& allowance)
{
    static const QDateTime instants[] = {
        QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
        QDateTime::fromMSecsSinceEpoch(1'773'619'200'000, Qt::UTC),   // 2026-03-16
        QDateTime::fromMSecsSinceEpoch(253'402'300'799'000, Qt::UTC), // 9999-12-31
    };
    for (const QDateTime& now : instants) {
        const UsageSummary summary(allowance, now);
        check(summary.used >= 0);
        check(!(summary.usedShare > 100));
        check(summary.note.has_value() == summary.dailyBudget.has_value());
        if (summary.elapsed)
            check(*summary.elapsed >= 0 && *summary.elapsed <= 1);
        if (summary.trial)
            check(!summary.elapsed && !summary.note);
        (void)summary.percentTextOf(summary.used);
        (void)creditsText(summary.used);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const AccountRequestError error = AccountRequestError::fromResponse(400, bytes);
    (void)error.errorDescription();
    const ProblemError problem = ProblemError::fromResponse(404, bytes);
    check(problem.detail == error.detail);

    if (const auto billing = decodeBody<ProfileBilling>(bytes)) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'773'619'200'000, Qt::UTC);
        const bool ended = billing->hasServiceEnded(now);
        const auto days = billing->trialDaysLeft(now, QTimeZone::utc());
        if (days)
            check(*days >= 0 && !ended);
    }
    (void)decodeBody<ProfileSummary>(bytes);
    if (const auto usage = decodeBody<AgentUsage>(bytes); usage && usage->allowance)
        project(*usage->allowance);
    if (const auto allowance = decodeBody<AgentUsage::Allowance>(bytes))
        project(*allowance);

    (void)decodeBody<OrganizationSSO::Discovery>(bytes);
    (void)decodeBody<OrganizationSSO::Current>(bytes);
    (void)decodeBody<std::optional<OrganizationSSO::Current>>(bytes);
    if (const auto redirect = decodeBody<OrganizationSSO::Redirect>(bytes))
        check(redirect->url.isValid() && !redirect->url.isEmpty());

    static const QUrl origin(QStringLiteral("https://vorla.test"));
    const QUrl returned(QString::fromUtf8(bytes));
    if (OrganizationSSO::ssoOutcome(returned, origin))
        check(returned.host() == origin.host() && returned.scheme() == origin.scheme());
    return 0;
}
