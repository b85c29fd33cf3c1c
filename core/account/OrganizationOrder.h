#pragma once

#include "wire/Identity.h"

#include <QList>

namespace VorlaCore {

// The order in which workspaces are presented.
struct OrganizationOrder final {
    OrganizationOrder() = delete;

    // By name as the platform compares names for display (the collation of QLocale's default,
    // embedded numbers by value: "Team 9" before "Team 10"), then by id in code point order
    // of the composed texts. Stable: entries equal under both keep their order.
    static QList<Identity::Organization> sorted(QList<Identity::Organization> organizations);
};

} // namespace VorlaCore
