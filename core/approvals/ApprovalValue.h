#pragma once

#include "json/JsonReader.h"

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <vector>

namespace VorlaCore {

struct ApprovalMember;

// Any JSON value of a tool's input. Numbers are doubles and compare as doubles (1 equals
// 1.0, NaN equals nothing). Object members are kept in code point order of their keys.
// std::vector, not QList: the value holds lists of itself.
struct ApprovalValue {
    enum class Kind { Null, Bool, String, Number, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    QString string;
    std::vector<ApprovalValue> array;
    std::vector<ApprovalMember> object;

    // Defined below, where ApprovalMember is complete: std::vector of an incomplete type
    // may be named here but not yet destroyed or copied.
    ApprovalValue();
    ApprovalValue(const ApprovalValue&);
    ApprovalValue(ApprovalValue&&) noexcept;
    ApprovalValue& operator=(const ApprovalValue&);
    ApprovalValue& operator=(ApprovalValue&&) noexcept;
    ~ApprovalValue();

    static ApprovalValue null();
    static ApprovalValue fromBool(bool value);
    static ApprovalValue fromString(QString value);
    static ApprovalValue fromNumber(double value);
    static ApprovalValue fromArray(std::vector<ApprovalValue> values);
    // Members in any order; they are sorted by key.
    static ApprovalValue fromObject(std::vector<ApprovalMember> members);

    // The member under `key` of an object; null for any other kind or a missing key.
    const ApprovalValue* find(QStringView key) const;

    // Tried in order: null, Boolean, text, number, array, object; never fails for JSON.
    static Decoded<ApprovalValue> fromJson(const QJsonValue& value);
    QJsonValue toJson() const;

    // Compact JSON with keys in code point order and "/" unescaped; "null" when the value
    // holds a number JSON cannot write (NaN, infinity).
    QString compactJson() const;
    // Strings unchanged; everything else as pretty JSON with sorted keys, or "null".
    QString prettyText() const;

    bool operator==(const ApprovalValue& other) const;
};

struct ApprovalMember {
    QString key;
    ApprovalValue value;
    bool operator==(const ApprovalMember&) const = default;
};

inline ApprovalValue::ApprovalValue() = default;
inline ApprovalValue::ApprovalValue(const ApprovalValue&) = default;
inline ApprovalValue::ApprovalValue(ApprovalValue&&) noexcept = default;
inline ApprovalValue& ApprovalValue::operator=(const ApprovalValue&) = default;
inline ApprovalValue& ApprovalValue::operator=(ApprovalValue&&) noexcept = default;
inline ApprovalValue::~ApprovalValue() = default;
inline ApprovalValue ApprovalValue::null()
{
    return {};
}

// The members of a JSON object as ApprovalValues, in code point order of their keys.
using ApprovalObject = std::vector<ApprovalMember>;

const ApprovalValue* findMember(const ApprovalObject& object, QStringView key);

namespace json {
template <>
struct ValueDecoder<ApprovalValue> {
    template <typename Value>
    static Decoded<ApprovalValue> decode(const Value& value)
    {
        return ApprovalValue::fromJson(QJsonValue(value));
    }
};
} // namespace json

} // namespace VorlaCore
