// Card, channel, help and bug-report answers come from the service; article bodies and
// message texts come from it too. Every type decodes the same input without crashing, the
// derived values hold their rules, and the line scanners run over the raw input.

#include "channels/ChannelConnection.h"
#include "help/HelpCenter.h"
#include "workspace/AppConnection.h"
#include "workspace/WebhookCard.h"
#include "json/JsonReader.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every decoder below reads this one borrowed buffer, which stays valid until the function
    // returns.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)decodeBody<AppConnectionRequest>(bytes);
    (void)decodeBody<AppAuthorization>(bytes);
    (void)decodeBody<AppCredentialForm>(bytes);
    (void)decodeBody<WebhookWire::Source>(bytes);
    (void)decodeBody<WebhookWire::Reveal>(bytes);
    (void)decodeBody<TelegramConnection>(bytes);
    (void)decodeBody<OwnerPairing>(bytes);
    (void)decodeBody<WhatsAppConnection>(bytes);
    (void)decodeBody<HelpSaved>(bytes);
    (void)decodeBody<ExperienceAsk>(bytes);
    (void)decodeBody<BugReport>(bytes);

    if (const auto slack = decodeBody<SlackConnection>(bytes)) {
        // Having no address is a valid outcome. One that is offered must use https, match the
        // Slack host exactly, so that a subdomain fails, and carry no fragment.
        if (const auto url = slack->validatedSlackAuthorizeURL();
            url && (url->scheme() != u"https" || url->host() != slackWebHost || url->hasFragment()))
            __builtin_trap();
        (void)slack->slackAppRedirectURL();
        (void)slack->needsAttention();
    }
    if (const auto access = decodeBody<ChannelAccess>(bytes)) {
        for (const ChannelAccess::Request& request : access->requests) {
            (void)access->channelAccessState(request.channel);
            (void)access->declinedReason(request.channel);
            // The channel name is arbitrary text from the answer. The fixed count of seven slashes
            // shows that a name such as a/b cannot add a path segment; a name may also be refused,
            // giving no path. The null id is enough because only the channel varies.
            if (const auto path = channelConnectionPath(QUuid(), request.channel);
                path && path->text().count(u'/') != 7)
                __builtin_trap();
        }
    }
    if (const auto catalog = decodeBody<HelpCatalog>(bytes)) {
        if (catalog->featuredArticles().size() > 6)
            __builtin_trap();
        for (const HelpCatalog::Article& article : catalog->articles) {
            (void)helpArticleSections(article.body);
            // Searching for a title taken from the catalog makes matches likely. The result may
            // not outgrow the catalog, as it would if articles were repeated.
            if (catalog->searchHelpArticles(article.title).size() > catalog->articles.size())
                __builtin_trap();
        }
        for (const HelpCatalog::Topic& topic : catalog->collections)
            (void)topic.symbolName();
    }

    // From here on the input is used as plain text, whether or not any decoder accepted it.
    // Invalid UTF-8 becomes replacement characters.
    const QString text = QString::fromUtf8(bytes);
    const QStringList sections = helpArticleSections(text);
    // A heading comes from a single line, so a line feed inside one would mean the scanner ran
    // past its end.
    for (const QString& heading : sections) {
        if (heading.contains(u'\n'))
            __builtin_trap();
    }
    // The job id is fixed, so only text that spells this very path has something to strip.
    // Stripping may remove text but never lengthen it, and the path must be gone from the result.
    const QString stripped = strippingWebhookURLLines(text, QStringLiteral("job"));
    if (stripped.contains(QStringLiteral("/watches/job/webhook")) || stripped.size() > text.size())
        __builtin_trap();
    (void)bugReportID(QUrl(text), QUrl(QStringLiteral("https://app.vorla.test")));
    (void)validateSupportForm(text, text, text);
    return 0;
}
