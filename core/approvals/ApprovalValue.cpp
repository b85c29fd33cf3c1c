/*
 * Converts tool input between Qt's JSON values, ApprovalValue trees and JSON text. fromJson walks
 * the incoming value recursively and builds each node through the factory functions, of which
 * fromObject sorts the members. The text writers and the comparison depend on that order and do
 * not sort again. compactJson and prettyText share one recursive writer and differ in its indent
 * and in how they treat a top-level string.
 */
#include "approvals/ApprovalValue.h"

#include "text/CanonicalText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace VorlaCore {

namespace {

// Code point order differs from comparing UTF-16 units: U+1F600 starts with the unit D83D and
// would sort before U+FF01 by units, but sorts after it here. The sort is stable, so members with
// equal keys keep the order they came in.
void sortMembers(std::vector<ApprovalMember>& members)
{
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        return compareCodePoints(a.key, b.key) < 0;
    });
}

void writeString(QString& out, const QString& text)
{
    out += u'"';
    // Goes by UTF-16 unit, so both halves of a surrogate pair reach the output unchanged through
    // the default branch.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1StringView("\\\"");
            break;
        case u'\\':
            out += QLatin1StringView("\\\\");
            break;
        case u'\n':
            out += QLatin1StringView("\\n");
            break;
        case u'\r':
            out += QLatin1StringView("\\r");
            break;
        case u'\t':
            out += QLatin1StringView("\\t");
            break;
        case u'\b':
            out += QLatin1StringView("\\b");
            break;
        case u'\f':
            out += QLatin1StringView("\\f");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
}

// JSON's number text: integral values without a fraction, others in the shortest form
// that reads back. False for NaN and infinities, which JSON has no text for.
bool writeNumber(QString& out, double x)
{
    if (!std::isfinite(x))
        return false;
    // Below 1e15 the integer is exact in a double and fits qint64. Going through the integer also
    // writes negative zero as 0.
    if (x == std::trunc(x) && std::abs(x) < 1e15)
        out += QString::number(qint64(x) == 0 ? qint64(0) : qint64(x));
    else
        out += QString::number(x, 'g', QLocale::FloatingPointShortest);
    return true;
}

// Writes JSON; `indent` < 0 for compact text. Members are already in key order.
bool writeJson(QString& out, const ApprovalValue& value, int indent, int depth)
{
    const bool pretty = indent >= 0;
    // Does nothing for compact text. With an indent of 2, level 1 starts a line with two spaces.
    const auto newline = [&](int level) {
        if (pretty)
            out += u'\n' + QString(level * indent, u' ');
    };
    switch (value.kind) {
    case ApprovalValue::Kind::Null:
        out += QLatin1StringView("null");
        return true;
    case ApprovalValue::Kind::Bool:
        out += value.boolean ? QLatin1StringView("true") : QLatin1StringView("false");
        return true;
    case ApprovalValue::Kind::String:
        writeString(out, value.string);
        return true;
    case ApprovalValue::Kind::Number:
        return writeNumber(out, value.number);
    case ApprovalValue::Kind::Array:
        out += u'[';
        for (std::size_t i = 0; i < value.array.size(); ++i) {
            if (i > 0)
                out += u',';
            newline(depth + 1);
            // A number that cannot be written ends the whole recursion. `out` then holds a
            // fragment, so a caller must discard it when the result is false.
            if (!writeJson(out, value.array[i], indent, depth + 1))
                return false;
        }
        // The closing bracket gets its own line only after at least one element, so an empty array
        // stays "[]" in pretty text too.
        if (!value.array.empty())
            newline(depth);
        out += u']';
        return true;
    case ApprovalValue::Kind::Object:
        out += u'{';
        for (std::size_t i = 0; i < value.object.size(); ++i) {
            if (i > 0)
                out += u',';
            newline(depth + 1);
            writeString(out, value.object[i].key);
            out += pretty ? QLatin1StringView(" : ") : QLatin1StringView(":");
            if (!writeJson(out, value.object[i].value, indent, depth + 1))
                return false;
        }
        if (!value.object.empty())
            newline(depth);
        out += u'}';
        return true;
    }
    return false;
}

} // namespace

// Each factory sets `kind` together with the one field that belongs to it. The writers and
// operator== read only the field that `kind` selects, so changing one without the other gives a
// wrong value.
ApprovalValue ApprovalValue::fromBool(bool value)
{
    ApprovalValue v;
    v.kind = Kind::Bool;
    v.boolean = value;
    return v;
}

ApprovalValue ApprovalValue::fromString(QString value)
{
    ApprovalValue v;
    v.kind = Kind::String;
    v.string = std::move(value);
    return v;
}

ApprovalValue ApprovalValue::fromNumber(double value)
{
    ApprovalValue v;
    v.kind = Kind::Number;
    v.number = value;
    return v;
}

ApprovalValue ApprovalValue::fromArray(std::vector<ApprovalValue> values)
{
    ApprovalValue v;
    v.kind = Kind::Array;
    v.array = std::move(values);
    return v;
}

ApprovalValue ApprovalValue::fromObject(std::vector<ApprovalMember> members)
{
    ApprovalValue v;
    v.kind = Kind::Object;
    // Sorting here makes equality and output independent of the order given: {"b":1,"a":2} and
    // {"a":2,"b":1} compare equal and both write as {"a":2,"b":1}.
    sortMembers(members);
    v.object = std::move(members);
    return v;
}

// Scans from the front, so the first of several equal keys is found. The pointer refers into
// `object` and is valid only until that list changes or is destroyed.
const ApprovalValue* findMember(const ApprovalObject& object, QStringView key)
{
    for (const ApprovalMember& member : object) {
        if (member.key == key)
            return &member.value;
    }
    return nullptr;
}

const ApprovalValue* ApprovalValue::find(QStringView key) const
{
    return kind == Kind::Object ? findMember(object, key) : nullptr;
}

Decoded<ApprovalValue> ApprovalValue::fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Bool:
        return fromBool(value.toBool());
    case QJsonValue::String:
        return fromString(value.toString());
    case QJsonValue::Double:
        // Integers arrive as doubles too, so beyond 2^53 neighbours can merge: 9007199254740993 is
        // held as 9007199254740992.
        return fromNumber(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        std::vector<ApprovalValue> values;
        values.reserve(std::size_t(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i) {
            auto element = fromJson(array.at(i));
            // One bad element fails the whole array. The index is added to the error here, and the
            // key for objects below, while the recursion unwinds, so the error can tell where the
            // value sat.
            if (!element)
                return std::unexpected(element.error().at(i));
            values.push_back(std::move(*element));
        }
        return fromArray(std::move(values));
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        std::vector<ApprovalMember> members;
        members.reserve(std::size_t(object.size()));
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto member = fromJson(it.value());
            if (!member)
                return std::unexpected(member.error().inside(it.key()));
            members.push_back({it.key(), std::move(*member)});
        }
        return fromObject(std::move(members));
    }
    // Qt returns Undefined for a missing key or index. Reporting an error keeps that apart from an
    // explicit null, which is a normal value.
    case QJsonValue::Undefined:
        break;
    }
    return std::unexpected(
        DecodeError{DecodeError::Kind::DataCorrupted, {}, QStringLiteral("not a JSON value")});
}

QJsonValue ApprovalValue::toJson() const
{
    switch (kind) {
    case Kind::Null:
        return QJsonValue(QJsonValue::Null);
    case Kind::Bool:
        return boolean;
    case Kind::String:
        return string;
    case Kind::Number:
        return number;
    case Kind::Array: {
        QJsonArray out;
        for (const ApprovalValue& element : array)
            out.append(element.toJson());
        return out;
    }
    case Kind::Object: {
        // QJsonObject keeps its own key order and one value per key, so code that needs code point
        // order must use compactJson or prettyText.
        QJsonObject out;
        for (const ApprovalMember& member : object)
            out.insert(member.key, member.value.toJson());
        return out;
    }
    }
    return QJsonValue(QJsonValue::Null);
}

QString ApprovalValue::compactJson() const
{
    QString out;
    // Replaces the fragment left by a failed write, so [1, NaN] gives "null" and not "[1,".
    if (!writeJson(out, *this, -1, 0))
        return QStringLiteral("null");
    return out;
}

QString ApprovalValue::prettyText() const
{
    // Only a top-level string is returned bare; strings inside arrays and objects are quoted and
    // escaped.
    if (kind == Kind::String)
        return string;
    QString out;
    if (!writeJson(out, *this, 2, 0))
        return QStringLiteral("null");
    return out;
}

bool ApprovalValue::operator==(const ApprovalValue& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return boolean == other.boolean;
    case Kind::String:
        return string == other.string;
    case Kind::Number:
        return number == other.number;
    case Kind::Array:
        return array == other.array;
    // Members are compared position by position, key and value, which works because both sides
    // were sorted. An object whose list was filled without fromObject must be in key order itself.
    case Kind::Object:
        return object == other.object;
    }
    return false;
}

} // namespace VorlaCore
