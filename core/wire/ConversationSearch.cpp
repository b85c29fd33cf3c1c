#include "wire/ConversationSearch.h"

namespace VorlaCore {

Decoded<ConversationSearch::Hit> ConversationSearch::Hit::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Hit hit;
    hit.id = r.required<QString>(u"id");
    hit.author = r.required<QString>(u"author");
    hit.text = r.required<QString>(u"text");
    return r.finish(std::move(hit));
}

Decoded<ConversationSearch> ConversationSearch::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ConversationSearch page;
    page.hits = r.required<QList<Hit>>(u"hits");
    page.degraded = r.required<QList<QString>>(u"degraded");
    page.next_cursor = r.optional<QString>(u"next_cursor");
    return r.finish(std::move(page));
}

} // namespace VorlaCore
