// The browser host's answers come from the network: listing and session bodies, frame
// answers with their headers, and the member's typed text and pointer positions. Whatever
// they hold, decoding and the checks must stay defined, a decoded session must survive its
// own encoding, text pieces must rejoin the text, and a pixel must lie inside the frame.

#include "browser/BrowserCalls.h"
#include "browser/BrowserWire.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

namespace {

// A trap stops the process in every build, where an assert would vanish under NDEBUG.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The result holds at most max bytes and is empty once the input is used up. Passing the size
// explicitly keeps embedded zero bytes, at which a plain C string would end.
QByteArray bytesFrom(FuzzedDataProvider& data, std::size_t max)
{
    const std::string bytes = data.ConsumeRandomLengthString(max);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void decodeBodies(const QByteArray& body)
{
    (void)decodeBody<BrowserListing>(body);
    const auto session = decodeBody<BrowserSession>(body);
    if (!session)
        return;
    // The round trip goes through compact JSON text, so the text parser is exercised as well as
    // the object conversion.
    const auto again =
        decodeBody<BrowserSession>(QJsonDocument(session->toJson()).toJson(QJsonDocument::Compact));
    check(again.has_value() && *again == *session);
    (void)verifiedBrowserSession(body, session->chatSessionId, session->id);
}

void checkFrame(FuzzedDataProvider& data)
{
    static const QByteArray names[] = {
        "Content-Type", BrowserWire::frameSequenceHeader, BrowserWire::controlGenerationHeader,
        BrowserWire::frameWidthHeader, BrowserWire::frameHeightHeader};
    Response response{200, {}, {}};
    for (const QByteArray& name : names) {
        // Each header gets either up to 24 arbitrary bytes or a plausible value. With arbitrary
        // bytes alone, few inputs would have all five headers acceptable at once and reach the
        // checks on a decoded frame. The plausible numbers span -32768 to 32767, so negative ones
        // occur too.
        if (data.ConsumeBool())
            response.headers.append({name, bytesFrom(data, 24)});
        else if (name == "Content-Type")
            response.headers.append({name, "image/jpeg"});
        else
            response.headers.append({name, QByteArray::number(data.ConsumeIntegral<qint16>())});
    }
    // Only the length of the body varies, not its content. Length 0 is included, and the check
    // below demands that no frame comes out of it.
    response.body = QByteArray(data.ConsumeIntegralInRange<qsizetype>(0, 2048), 'j');
    const auto frame = verifiedBrowserFrame(response);
    if (!frame)
        return;
    check(frame->data.size() >= 1 && frame->sequence >= 0 && frame->generation >= 0);
    check(frame->width >= BrowserFrame::minWidth && frame->width <= BrowserFrame::maxWidth);
    check(frame->height >= BrowserFrame::minHeight && frame->height <= BrowserFrame::maxHeight);
}

void checkChunks(FuzzedDataProvider& data)
{
    QString text;
    // The loop also stops when the input runs out, because an exhausted provider returns zeros and
    // would pad the text with them. Units are drawn singly, so lone surrogates occur.
    const std::size_t units = data.ConsumeIntegralInRange<std::size_t>(0, 1200);
    for (std::size_t i = 0; i < units && data.remaining_bytes() > 0; ++i)
        text.append(QChar(data.ConsumeIntegral<std::uint16_t>()));
    const QStringList pieces = BrowserInput::textChunks(text);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        // Because no piece may be empty, an empty text has to give an empty list, which still
        // joins to the empty text.
        check(!piece.isEmpty() && piece.size() <= BrowserInput::maxChunkUnits);
        // A piece never ends inside a surrogate pair.
        if (i + 1 < pieces.size())
            check(!(piece.back().isHighSurrogate() && pieces.at(i + 1).front().isLowSurrogate()));
    }
    check(pieces.join(QString()) == text);
}

void checkPixel(FuzzedDataProvider& data)
{
    // Building the frame directly bypasses verifiedBrowserFrame and its size limits, so the sizes
    // may be zero, negative or huge.
    const BrowserFrame frame{
        {}, 0, 0, data.ConsumeIntegral<qint64>(), data.ConsumeIntegral<qint64>()};
    const double x = data.ConsumeFloatingPoint<double>();
    const double y = data.ConsumeFloatingPoint<double>();
    const double width = data.ConsumeFloatingPoint<double>();
    const double height = data.ConsumeFloatingPoint<double>();
    // Returning no pixel is always accepted. The upper bounds are exclusive: a frame 800 wide
    // allows x from 0 to 799, and one of width 0 allows no pixel at all.
    const auto pixel = frame.pixel(x, y, width, height);
    if (pixel)
        check(pixel->x >= 0 && pixel->x < frame.width && pixel->y >= 0 && pixel->y < frame.height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // The provider takes integers from the end of the input, so the last byte selects the case and
    // a JSON body at the front stays intact. For example, a body followed by the character 0 (byte
    // 48, and 48 modulo 4 is 0) goes to decodeBodies.
    switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
        decodeBodies(QByteArray::fromStdString(data.ConsumeRemainingBytesAsString()));
        break;
    case 1:
        checkFrame(data);
        break;
    case 2:
        checkChunks(data);
        break;
    default:
        checkPixel(data);
        break;
    }
    return 0;
}
