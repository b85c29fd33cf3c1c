#pragma once

#include "api/APIPath.h"
#include "json/JsonReader.h"
#include "json/RawEnum.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>
#include <variant>

namespace VorlaCore {

// The browser-host protocol: the assistant's browser runs on the service's side, the member
// watches it as JPEG frames and may steer it.
namespace BrowserWire {

inline const QString contract = QStringLiteral("skelvane.browser/1");
inline constexpr char chatSessionHeader[] = "x-skelvane-chat-session-id";
inline constexpr char controlGenerationHeader[] = "x-skelvane-browser-control-generation";
inline constexpr char frameSequenceHeader[] = "x-skelvane-browser-frame-sequence";
inline constexpr char frameWidthHeader[] = "x-skelvane-browser-frame-width";
inline constexpr char frameHeightHeader[] = "x-skelvane-browser-frame-height";

// "/a/" + the agent's lower-case UUID text + "/_skelvane/host/v1/browser/sessions"; outside
// the "/api/v1/" tree.
APIPath browserSessionsPath(const QUuid& agent);

} // namespace BrowserWire

// The answer of the list request.
struct BrowserListing {
    struct Item {
        QUuid id;
        QString chatSessionId; // sent as the chat-session header when this session is read
        QString currentUrl;    // shown as given, never parsed

        static Decoded<Item> fromJson(const QJsonObject& object);
    };

    QList<Item> items;
    bool canControl = false;

    static Decoded<BrowserListing> fromJson(const QJsonObject& object);
};

struct BrowserSession {
    enum class Control { Agent, Human, Paused };

    struct Viewport {
        qint64 width = 0;
        qint64 height = 0;

        static Decoded<Viewport> fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
        bool operator==(const Viewport&) const = default;
    };

    QString contract;
    QUuid id;
    QString chatSessionId;
    Control control = Control::Agent;
    qint64 controlGeneration = 0;
    Viewport viewport;
    QString expiresAt; // kept as text, never parsed

    static Decoded<BrowserSession> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const BrowserSession&) const = default;
};

template <>
struct RawValues<BrowserSession::Control> {
    static constexpr std::array table{
        std::pair{BrowserSession::Control::Agent, std::u16string_view(u"agent")},
        std::pair{BrowserSession::Control::Human, std::u16string_view(u"human")},
        std::pair{BrowserSession::Control::Paused, std::u16string_view(u"paused")},
    };
};

// One JPEG picture of the browser with the headers it came with; built by the frame request
// after its checks, never decoded from JSON.
struct BrowserFrame {
    static constexpr qint64 maxBytes = 1'000'000;
    static constexpr qint64 minWidth = 320;
    static constexpr qint64 maxWidth = 1'920;
    static constexpr qint64 minHeight = 240;
    static constexpr qint64 maxHeight = 1'200;

    QByteArray data;
    qint64 sequence = 0;
    qint64 generation = 0; // the control generation the frame was taken under
    qint64 width = 0;
    qint64 height = 0;

    struct Pixel {
        qint64 x = 0;
        qint64 y = 0;
        bool operator==(const Pixel&) const = default;
    };

    // The frame pixel under (x, y) of a view that shows the frame scaled to fit and centred;
    // none on the letterbox bands, past the far edges, or for an empty frame or view.
    std::optional<Pixel> pixel(double x, double y, double viewWidth, double viewHeight) const;
};

// One input of the member, encoded only.
struct BrowserInput {
    static constexpr qint64 maxScroll = 1'200;
    static constexpr qsizetype maxChunkUnits = 256;

    struct Pointer {
        qint64 x = 0;
        qint64 y = 0;
    };
    struct Scroll {
        qint64 deltaY = 0; // clamped to ±1,200 when encoded
    };
    struct Text {
        QString text;
    };
    struct Key {
        QString key;
    };

    std::variant<Pointer, Scroll, Text, Key> value;

    static BrowserInput pointer(qint64 x, qint64 y) { return {Pointer{x, y}}; }
    static BrowserInput scroll(qint64 deltaY) { return {Scroll{deltaY}}; }
    static BrowserInput text(QString text) { return {Text{std::move(text)}}; }
    static BrowserInput key(QString key) { return {Key{std::move(key)}}; }

    // A pointer always presses the left button.
    QJsonObject toJson() const;

    // Typed text in pieces of at most 256 UTF-16 units; a surrogate pair is never split.
    static QStringList textChunks(const QString& text);
};

// The body of the input request.
QByteArray browserInputBody(qint64 controlGeneration, qint64 frameSequence, qint64 sequence,
                            const BrowserInput& input);

} // namespace VorlaCore
