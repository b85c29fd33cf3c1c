#pragma once

#include "text/CanonicalText.h"
#include "text/StrictText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <expected>
#include <optional>
#include <utility>

namespace VorlaCore {

// Why a decode failed, and where. QJsonValue's own accessors convert silently (a number
// reads as "" through toString()), so every wire type reads JSON through this file only.
struct DecodeError {
    enum class Kind {
        KeyNotFound,     // a required member is missing
        ValueNotFound,   // a required member is null
        TypeMismatch,    // a member has the wrong JSON type
        DataCorrupted,   // right type, unusable value: malformed UUID, fractional integer, bad JSON
        InvalidResponse, // the value decoded but breaks a rule of its type
    };

    Kind kind = Kind::DataCorrupted;
    QString path;   // "conversation.parts[2].type"; empty for the top level
    QString detail; // for developers, never shown to the member

    QString description() const;
    bool operator==(const DecodeError&) const = default;

    // The failure of a check that a decoded value must pass.
    static DecodeError invalidResponse(QString detail)
    {
        return {Kind::InvalidResponse, {}, std::move(detail)};
    }
    // Prefixes the path with the member or index that held the failing value.
    DecodeError inside(QStringView member) const;
    DecodeError at(qsizetype index) const;
};

template <typename T>
using Decoded = std::expected<T, DecodeError>;

// A wire type decodes itself from one JSON object.
template <typename T>
concept JsonObjectDecodable = requires(const QJsonObject& object)
{
    {
        T::fromJson(object)
        } -> std::same_as<Decoded<T>>;
};

namespace json {

// Reads one JSON value as T. Specialised below for the scalar types, lists and wire types.
template <typename T>
struct ValueDecoder;

template <>
struct ValueDecoder<QString> {
    static Decoded<QString> decode(const QJsonValue& value);
    static Decoded<QString> decode(QJsonValueConstRef value);
};
template <>
struct ValueDecoder<CanonicalText> {
    template <typename Value>
    static Decoded<CanonicalText> decode(const Value& value)
    {
        auto text = ValueDecoder<QString>::decode(value);
        if (!text)
            return std::unexpected(text.error());
        return CanonicalText(std::move(*text));
    }
};
template <>
struct ValueDecoder<bool> {
    static Decoded<bool> decode(const QJsonValue& value);
    static Decoded<bool> decode(QJsonValueConstRef value);
};
// A whole JSON number that fits a signed 64-bit integer; 1.5 and 1e300 fail.
template <>
struct ValueDecoder<qint64> {
    static Decoded<qint64> decode(const QJsonValue& value);
    static Decoded<qint64> decode(QJsonValueConstRef value);
};
template <>
struct ValueDecoder<double> {
    static Decoded<double> decode(const QJsonValue& value);
    static Decoded<double> decode(QJsonValueConstRef value);
};
// Canonical 8-4-4-4-12 text, digits of either case.
template <>
struct ValueDecoder<QUuid> {
    static Decoded<QUuid> decode(const QJsonValue& value);
    static Decoded<QUuid> decode(QJsonValueConstRef value);
};
template <>
struct ValueDecoder<QJsonObject> {
    static Decoded<QJsonObject> decode(const QJsonValue& value);
    static Decoded<QJsonObject> decode(QJsonValueConstRef value);
};
template <>
struct ValueDecoder<QJsonArray> {
    static Decoded<QJsonArray> decode(const QJsonValue& value);
    static Decoded<QJsonArray> decode(QJsonValueConstRef value);
};

template <JsonObjectDecodable T>
struct ValueDecoder<T> {
    template <typename Value>
    static Decoded<T> decode(const Value& value)
    {
        auto object = ValueDecoder<QJsonObject>::decode(value);
        if (!object)
            return std::unexpected(object.error());
        return T::fromJson(*object);
    }
};

template <typename T>
Decoded<QList<T>> decodeArray(const QJsonArray& array);

template <typename T>
struct ValueDecoder<QList<T>> {
    template <typename Value>
    static Decoded<QList<T>> decode(const Value& value)
    {
        auto array = ValueDecoder<QJsonArray>::decode(value);
        if (!array)
            return std::unexpected(array.error());
        return decodeArray<T>(*array);
    }
};

Decoded<QJsonValue> nonNull(const QJsonValue& value);
DecodeError nullElement(qsizetype index);

// Elements are read in place (QJsonValueConstRef): no QJsonValue is made for each one.
template <typename T>
Decoded<QList<T>> decodeArray(const QJsonArray& array)
{
    QList<T> out;
    out.reserve(array.size());
    qsizetype i = 0;
    for (auto it = array.cbegin(); it != array.cend(); ++it, ++i) {
        const QJsonValueConstRef element = *it;
        // A null element is a ValueNotFound failure at its index, like a null member.
        if (element.isNull())
            return std::unexpected(nullElement(i));
        auto decoded = ValueDecoder<T>::decode(element);
        if (!decoded)
            return std::unexpected(decoded.error().at(i));
        out.append(std::move(*decoded));
    }
    return out;
}

} // namespace json

// Reads the members of one JSON object. The first failure is kept and every later read
// returns a default value, so a decoder reads its members in order and checks once:
//
//     JsonReader r(object);
//     Agent a{r.required<QUuid>(u"id"), r.required<QString>(u"name"), ...};
//     return r.finish(std::move(a));
//
// Missing and null members are told apart; an optional member is absent when missing
// or null, and still fails when it holds the wrong type.
class JsonReader {
public:
    explicit JsonReader(const QJsonObject& object) : m_object(object) {}

    const QJsonObject& object() const { return m_object; }
    bool ok() const { return !m_error.has_value(); }
    const std::optional<DecodeError>& error() const { return m_error; }

    template <typename T>
    T required(QStringView key)
    {
        if (m_error)
            return T{};
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd()) {
            m_error = DecodeError{DecodeError::Kind::KeyNotFound, key.toString(), {}};
            return T{};
        }
        const QJsonValueConstRef value = it.value();
        if (value.isNull()) {
            m_error = DecodeError{DecodeError::Kind::ValueNotFound, key.toString(), {}};
            return T{};
        }
        return take(json::ValueDecoder<T>::decode(value), key);
    }

    template <typename T>
    std::optional<T> optional(QStringView key)
    {
        if (m_error)
            return std::nullopt;
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd())
            return std::nullopt;
        const QJsonValueConstRef value = it.value();
        if (value.isNull())
            return std::nullopt;
        return take(json::ValueDecoder<T>::decode(value), key);
    }

    // A list that is empty when its member is missing or null.
    template <typename T>
    QList<T> listOrEmpty(QStringView key)
    {
        return optional<QList<T>>(key).value_or(QList<T>{});
    }

    // A member whose every problem (missing, null, mistyped, malformed) reads as absent
    // and is never reported. For the few members that are documented as forgiving.
    template <typename T>
    std::optional<T> lenient(QStringView key) const
    {
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd())
            return std::nullopt;
        auto decoded = json::ValueDecoder<T>::decode(it.value());
        if (!decoded)
            return std::nullopt;
        return std::move(*decoded);
    }

    // Records a failed check, unless an earlier failure is already recorded.
    void fail(DecodeError error)
    {
        if (!m_error)
            m_error = std::move(error);
    }

    template <typename T>
    Decoded<T> finish(T&& value) const
    {
        if (m_error)
            return std::unexpected(*m_error);
        return std::forward<T>(value);
    }

private:
    template <typename T>
    T take(Decoded<T>&& decoded, QStringView key)
    {
        if (!decoded) {
            m_error = decoded.error().inside(key);
            return T{};
        }
        return std::move(*decoded);
    }

    const QJsonObject& m_object;
    std::optional<DecodeError> m_error;
};

// Parses one JSON text of any kind (object, array, string, number, Boolean or null).
// QJsonDocument alone accepts only an object or an array at the top level.
Decoded<QJsonValue> parseJsonValue(const QByteArray& bytes);

// Decodes a whole body as T: a wire type from an object, a list from an array, and an
// optional T where a null body means absent.
template <typename T>
struct BodyDecoder {
    static Decoded<T> decode(const QByteArray& bytes)
    {
        auto value = parseJsonValue(bytes);
        if (!value)
            return std::unexpected(value.error());
        auto present = json::nonNull(*value);
        if (!present)
            return std::unexpected(present.error());
        return json::ValueDecoder<T>::decode(*value);
    }
};

template <typename T>
struct BodyDecoder<std::optional<T>> {
    static Decoded<std::optional<T>> decode(const QByteArray& bytes)
    {
        auto value = parseJsonValue(bytes);
        if (!value)
            return std::unexpected(value.error());
        if (value->isNull())
            return std::optional<T>{};
        auto decoded = json::ValueDecoder<T>::decode(*value);
        if (!decoded)
            return std::unexpected(decoded.error());
        return std::optional<T>{std::move(*decoded)};
    }
};

template <typename T>
Decoded<T> decodeBody(const QByteArray& bytes)
{
    return BodyDecoder<T>::decode(bytes);
}

} // namespace VorlaCore
