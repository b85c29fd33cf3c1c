/*
 * Decodes JSON values into C++ types by strict type checks and describes what went wrong and
 * where. A decoder fails with an error that has no path; as the error travels outward, inside()
 * and at() put member names and indexes in front of it. Bytes enter through parseJsonValue(),
 * which also accepts a single scalar as the whole text.
 */
#include "json/JsonReader.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace VorlaCore {

namespace {

DecodeError typeMismatch(const char* expected)
{
    return {DecodeError::Kind::TypeMismatch,
            {},
            QStringLiteral("expected %1").arg(QLatin1StringView(expected))};
}

} // namespace

// Path and detail are added only when present: a type mismatch at "to[2]" reads "wrong type at
// to[2]: expected a string".
QString DecodeError::description() const
{
    QString what;
    switch (kind) {
    case Kind::KeyNotFound:
        what = QStringLiteral("missing member");
        break;
    case Kind::ValueNotFound:
        what = QStringLiteral("null value");
        break;
    case Kind::TypeMismatch:
        what = QStringLiteral("wrong type");
        break;
    case Kind::DataCorrupted:
        what = QStringLiteral("unusable value");
        break;
    case Kind::InvalidResponse:
        what = QStringLiteral("invalid value");
        break;
    }
    if (!path.isEmpty())
        what += QStringLiteral(" at ") + path;
    if (!detail.isEmpty())
        what += QStringLiteral(": ") + detail;
    return what;
}

// Call it from the innermost level outward, since it prepends. An error at index 2 has the path
// "[2]"; inside "to" it becomes "to[2]" without a dot, and inside "draft" it becomes
// "draft.to[2]". The original error is left as it was.
DecodeError DecodeError::inside(QStringView member) const
{
    DecodeError e = *this;
    if (e.path.isEmpty() || e.path.startsWith(u'['))
        e.path.prepend(member);
    else
        e.path = member.toString() + u'.' + e.path;
    return e;
}

// Follows the same joining rule: index 0 before "title" gives "[0].title", before "[1]" gives
// "[0][1]".
DecodeError DecodeError::at(qsizetype index) const
{
    DecodeError e = *this;
    const QString subscript = u'[' + QString::number(index) + u']';
    if (e.path.isEmpty() || e.path.startsWith(u'['))
        e.path.prepend(subscript);
    else
        e.path = subscript + u'.' + e.path;
    return e;
}

namespace json {

namespace {

// The helpers are templates so that one body serves both QJsonValue and the reference type
// QJsonValueConstRef, and the two cannot come to check differently.
template <typename Value>
Decoded<QString> decodeString(const Value& value)
{
    if (!value.isString())
        return std::unexpected(typeMismatch("a string"));
    return value.toString();
}

template <typename Value>
Decoded<bool> decodeBool(const Value& value)
{
    if (!value.isBool())
        return std::unexpected(typeMismatch("a Boolean"));
    return value.toBool();
}

template <typename Value>
Decoded<qint64> decodeInteger(const Value& value)
{
    if (!value.isDouble())
        return std::unexpected(typeMismatch("an integer"));
    // QJsonValue keeps integers of the JSON text exactly; toInteger() answers the default
    // for anything that is not a whole number in range, so ask with two defaults.
    const qint64 a = value.toInteger(0);
    // 1.5 answers 0 and then 1, following the default both times, so it is refused. A stored 0
    // answers 0 twice and passes; any other whole number in range fails the first test and is
    // returned.
    if (a == 0 && value.toInteger(1) == 1)
        return std::unexpected(DecodeError{DecodeError::Kind::DataCorrupted,
                                           {},
                                           QStringLiteral("number is not a 64-bit integer")});
    return a;
}

template <typename Value>
Decoded<double> decodeDouble(const Value& value)
{
    // Whole numbers pass too, but a double holds them exactly only up to 2^53; read larger ones as
    // qint64.
    if (!value.isDouble())
        return std::unexpected(typeMismatch("a number"));
    return value.toDouble();
}

template <typename Value>
Decoded<QUuid> decodeUuid(const Value& value)
{
    if (!value.isString())
        return std::unexpected(typeMismatch("a UUID string"));
    // A string in the wrong form is corrupted data, not a type mismatch, which is kept for values
    // that are no string at all.
    auto uuid = parseUuid(value.toString());
    if (!uuid)
        return std::unexpected(DecodeError{
            DecodeError::Kind::DataCorrupted, {}, QStringLiteral("not a canonical UUID")});
    return *uuid;
}

template <typename Value>
Decoded<QJsonObject> decodeObject(const Value& value)
{
    if (!value.isObject())
        return std::unexpected(typeMismatch("an object"));
    return value.toObject();
}

template <typename Value>
Decoded<QJsonArray> decodeArrayValue(const Value& value)
{
    if (!value.isArray())
        return std::unexpected(typeMismatch("an array"));
    return value.toArray();
}

} // namespace

// Defines both decode() overloads of one type. The specialization of ValueDecoder for that type
// must be declared beforehand, and `helper` must accept either kind of argument.
#define VORLA_VALUE_DECODER(T, helper)                                                             \
    Decoded<T> ValueDecoder<T>::decode(const QJsonValue& value)                                    \
    {                                                                                              \
        return helper(value);                                                                      \
    }                                                                                              \
    Decoded<T> ValueDecoder<T>::decode(QJsonValueConstRef value)                                   \
    {                                                                                              \
        return helper(value);                                                                      \
    }

VORLA_VALUE_DECODER(QString, decodeString)
VORLA_VALUE_DECODER(bool, decodeBool)
VORLA_VALUE_DECODER(qint64, decodeInteger)
VORLA_VALUE_DECODER(double, decodeDouble)
VORLA_VALUE_DECODER(QUuid, decodeUuid)
VORLA_VALUE_DECODER(QJsonObject, decodeObject)
VORLA_VALUE_DECODER(QJsonArray, decodeArrayValue)

#undef VORLA_VALUE_DECODER

DecodeError nullElement(qsizetype index)
{
    // The error starts with an empty path, so at() leaves just the subscript, such as "[3]".
    return DecodeError{DecodeError::Kind::ValueNotFound, {}, {}}.at(index);
}

Decoded<QJsonValue> nonNull(const QJsonValue& value)
{
    // Only a JSON null is refused; an undefined value is not null and passes through.
    if (value.isNull())
        return std::unexpected(DecodeError{DecodeError::Kind::ValueNotFound, {}, {}});
    return value;
}

} // namespace json

Decoded<QJsonValue> parseJsonValue(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A document parsed without error has an object or an array at its top, so what is not an
    // object is an array.
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return QJsonValue(document.object());
        return QJsonValue(document.array());
    }
    // Scalars at the top level: parse them as the one element of an array.
    QByteArray wrapped;
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes).append(']');
    const QJsonDocument array = QJsonDocument::fromJson(wrapped, &error);
    // The size check keeps the brackets from making other input valid: empty bytes become "[]"
    // with 0 elements and "1,2" becomes "[1,2]" with 2, and both are refused, while "5" becomes
    // "[5]" and yields 5. `error` now holds the result of this second parse.
    if (error.error != QJsonParseError::NoError || array.array().size() != 1)
        return std::unexpected(DecodeError{
            DecodeError::Kind::DataCorrupted, {}, QStringLiteral("the body is not JSON")});
    return array.array().at(0);
}

} // namespace VorlaCore
