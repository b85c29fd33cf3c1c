/*
 * Decodes the browser host's list and session answers and encodes the member's input for it. Each
 * decoder reads its members through a JsonReader, whose finish gives the value or the failure. For
 * steering, pixel turns a point of the view into a frame pixel, which can be wrapped as a pointer
 * input, and textChunks cuts typed text into pieces that can each be wrapped as a text input.
 * browserInputBody then puts one input into its envelope together with the generation and sequence
 * numbers its caller supplies.
 */
#include "browser/BrowserWire.h"

#include "text/StrictText.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace VorlaCore {

using namespace literals;

APIPath BrowserWire::browserSessionsPath(const QUuid& agent)
{
    return "/a/"_path.appending(uuidText(agent)).appending(u"/_skelvane/host/v1/browser/sessions");
}

Decoded<BrowserListing::Item> BrowserListing::Item::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Item item;
    item.id = r.required<QUuid>(u"id");
    item.chatSessionId = r.required<QString>(u"chatSessionId");
    item.currentUrl = r.required<QString>(u"currentUrl");
    return r.finish(std::move(item));
}

Decoded<BrowserListing> BrowserListing::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    BrowserListing listing;
    listing.items = r.required<QList<Item>>(u"items");
    listing.canControl = r.required<bool>(u"canControl");
    return r.finish(std::move(listing));
}

Decoded<BrowserSession::Viewport> BrowserSession::Viewport::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Viewport viewport;
    // Both sizes are taken as sent: zero or a negative number decodes too.
    viewport.width = r.required<qint64>(u"width");
    viewport.height = r.required<qint64>(u"height");
    return r.finish(std::move(viewport));
}

QJsonObject BrowserSession::Viewport::toJson() const
{
    QJsonObject o;
    o.insert(u"width", width);
    o.insert(u"height", height);
    return o;
}

Decoded<BrowserSession> BrowserSession::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    BrowserSession session;
    // The contract is kept as received and is not compared with BrowserWire::contract here.
    session.contract = r.required<QString>(u"contract");
    session.id = r.required<QUuid>(u"id");
    session.chatSessionId = r.required<QString>(u"chatSessionId");
    session.control = r.required<Control>(u"control");
    session.controlGeneration = r.required<qint64>(u"controlGeneration");
    session.viewport = r.required<Viewport>(u"viewport");
    session.expiresAt = r.required<QString>(u"expiresAt");
    return r.finish(std::move(session));
}

QJsonObject BrowserSession::toJson() const
{
    // Uses the same seven keys as fromJson, so a key changed in one must change in the other.
    QJsonObject o;
    o.insert(u"contract", contract);
    o.insert(u"id", uuidText(id));
    o.insert(u"chatSessionId", chatSessionId);
    o.insert(u"control", rawValue(control));
    o.insert(u"controlGeneration", controlGeneration);
    o.insert(u"viewport", viewport.toJson());
    o.insert(u"expiresAt", expiresAt);
    return o;
}

std::optional<BrowserFrame::Pixel> BrowserFrame::pixel(double x, double y, double viewWidth,
                                                       double viewHeight) const
{
    // Written so that NaN fails every test: a comparison with NaN is false.
    if (width <= 0 || height <= 0 || !(viewWidth > 0) || !(viewHeight > 0))
        return std::nullopt;
    const double frameWidth = double(width);
    const double frameHeight = double(height);
    // The smaller ratio lets the whole frame fit. A 1280x800 frame in a 1000x1000 view has the
    // ratios 0.78125 and 1.25, so the scale is 0.78125, insetX is 0 and insetY is (1000 - 625) / 2
    // = 187.5.
    const double scale = std::min(viewWidth / frameWidth, viewHeight / frameHeight);
    const double insetX = (viewWidth - scale * frameWidth) / 2;
    const double insetY = (viewHeight - scale * frameHeight) / 2;
    // Near edges belong to the frame and far edges do not: in that example y = 187.5 is row 0,
    // while y = 812.5 gives no pixel.
    if (!(insetX <= x && x < viewWidth - insetX && insetY <= y && y < viewHeight - insetY))
        return std::nullopt;
    // The offset is not negative after the test above, so truncating rounds down: the point (500,
    // 500) of the example becomes pixel (640, 400).
    const double px = std::trunc((x - insetX) / scale);
    const double py = std::trunc((y - insetY) / scale);
    // An infinite view or point leaves no finite pixel to convert.
    if (!std::isfinite(px) || !std::isfinite(py))
        return std::nullopt;
    // Compared while still a double and clamped as an integer: a size beyond 2^53 has no
    // exact double, and converting a double at or past 2^63 overflows.
    const auto index = [](double p, qint64 size) {
        // Rounding in the division can bring p up to the size itself; for a width of 1280 that
        // becomes 1279, the last column.
        return p >= double(size) ? size - 1 : std::min(qint64(p), size - 1);
    };
    return Pixel{index(px, width), index(py, height)};
}

QJsonObject BrowserInput::toJson() const
{
    QJsonObject o;
    // The last branch takes whatever is not matched before it, so a new alternative of the variant
    // needs its own branch.
    std::visit(
        [&o](const auto& input) {
            using T = std::decay_t<decltype(input)>;
            if constexpr (std::is_same_v<T, Pointer>) {
                o.insert(u"kind", QStringLiteral("pointer"));
                o.insert(u"x", input.x);
                o.insert(u"y", input.y);
                o.insert(u"button", QStringLiteral("left"));
            } else if constexpr (std::is_same_v<T, Scroll>) {
                o.insert(u"kind", QStringLiteral("scroll"));
                // The sign survives the clamp: -5000 is sent as -1200.
                o.insert(u"deltaY", std::clamp(input.deltaY, -maxScroll, maxScroll));
            } else if constexpr (std::is_same_v<T, Text>) {
                o.insert(u"kind", QStringLiteral("text"));
                // The text is written whole; the 256-unit limit is applied only by textChunks.
                o.insert(u"text", input.text);
            } else {
                o.insert(u"kind", QStringLiteral("key"));
                o.insert(u"key", input.key);
            }
        },
        value);
    return o;
}

QStringList BrowserInput::textChunks(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one scalar of two units; a lone surrogate counts as one.
        const qsizetype units =
            (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ? 2
                : 1;
        // Tested before the scalar is added, so the piece ends in front of it. With 255 units
        // collected, a surrogate pair would make 257, so the piece closes at 255 and the pair
        // opens the next one.
        if (i + units - start > maxChunkUnits) {
            pieces.append(text.mid(start, i - start));
            start = i;
        }
        i += units;
    }
    // False only for empty text, which gives no pieces; otherwise the last scalar is still waiting
    // here.
    if (i > start)
        pieces.append(text.mid(start, i - start));
    return pieces;
}

QByteArray browserInputBody(qint64 controlGeneration, qint64 frameSequence, qint64 sequence,
                            const BrowserInput& input)
{
    // QJsonObject keeps its members sorted by key, so the order of these inserts does not show in
    // the bytes.
    QJsonObject envelope;
    envelope.insert(u"controlGeneration", controlGeneration);
    envelope.insert(u"frameSequence", frameSequence);
    envelope.insert(u"sequence", sequence);
    envelope.insert(u"input", input.toJson());
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

} // namespace VorlaCore
