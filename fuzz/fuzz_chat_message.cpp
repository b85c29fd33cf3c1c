// Bytes from the chat socket reach the chat message decoder unchecked. Whatever decodes
// must also survive its own encoding: decoding the encoded value gives an equal value.

#include "wire/ChatMessage.h"
#include "json/JsonReader.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

namespace {

template <typename T>
void checkRoundTrip(const T& value)
{
    const QJsonObject encoded = value.toJson();
    const auto again = T::fromJson(encoded);
    if (!again || !(*again == value))
        __builtin_trap();

    // The same through the wire text.
    const QByteArray text = QJsonDocument(encoded).toJson(QJsonDocument::Compact);
    const auto fromText = decodeBody<T>(text);
    if (!fromText || !(*fromText == value))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto value = parseJsonValue(bytes);
    if (!value || !value->isObject())
        return 0;
    const QJsonObject object = value->toObject();

    if (const auto message = ChatMessage::fromJson(object))
        checkRoundTrip(*message);
    // A part on its own reaches the lenient paths without a valid message around it.
    if (const auto part = ChatMessage::Conversation::Part::fromJson(object))
        checkRoundTrip(*part);
    return 0;
}
