#pragma once

#include "json/JsonReader.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace VorlaCore {

// An enumeration that travels as one of a fixed set of texts, compared exactly.
// Specialise RawValues<E> with `static constexpr std::array<std::pair<E, std::u16string_view>, N>
// table`; rawValue, fromRaw, hashing and JSON decoding then come for free.
template <typename E>
struct RawValues;

template <typename E>
concept RawEnum = std::is_enum_v<E> && requires
{
    RawValues<E>::table;
};

template <RawEnum E>
QString rawValue(E value)
{
    for (const auto& [candidate, text] : RawValues<E>::table) {
        if (candidate == value)
            return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()),
                                        qsizetype(text.size()));
    }
    return {};
}

template <RawEnum E>
std::optional<E> fromRaw(QStringView text)
{
    for (const auto& [candidate, raw] : RawValues<E>::table) {
        if (text == QStringView(raw.data(), qsizetype(raw.size())))
            return candidate;
    }
    return std::nullopt;
}

template <RawEnum E>
size_t qHash(E value, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(value), seed);
}

namespace json {

DecodeError unknownRawValue(const QString& text);

template <RawEnum E>
struct ValueDecoder<E> {
    template <typename Value>
    static Decoded<E> decode(const Value& value)
    {
        auto text = ValueDecoder<QString>::decode(value);
        if (!text)
            return std::unexpected(text.error());
        if (auto decoded = fromRaw<E>(*text))
            return *decoded;
        return std::unexpected(unknownRawValue(*text));
    }
};

} // namespace json

} // namespace VorlaCore
