#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace VorlaCore {

// Canonical UUID text only: 36 characters, 8-4-4-4-12 hexadecimal digits of either case.
// QUuid::fromString alone also takes braces and ignores trailing junk.
std::optional<QUuid> parseUuid(QStringView text);

// The lower-case canonical form used in paths, parts and outgoing ids.
QString uuidText(const QUuid& uuid);

// A decimal integer with an optional sign, nothing else: no blanks, no "0x", no overflow.
// QString::toLongLong trims blanks first.
std::optional<qint64> parseInteger(QStringView text);

} // namespace VorlaCore
