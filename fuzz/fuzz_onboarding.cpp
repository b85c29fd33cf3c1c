// Onboarding answers come from the service and the records from the settings file: every
// type decodes the same input without crashing, and what decodes writes itself back the same.

#include "onboarding/OnboardingWire.h"
#include "wire/Agent.h"
#include "json/JsonReader.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

namespace {

// Compares the written texts, so T needs toJson but no equality operator. The first text is taken
// after decoding, not from the input: members that T ignores, or a different member order, do not
// count as a difference. What is required is that a second pass changes nothing.
template <typename T>
void roundTrip(const QByteArray& bytes)
{
    const auto decoded = decodeBody<T>(bytes);
    if (!decoded)
        return;
    const QByteArray written = QJsonDocument(decoded->toJson()).toJson(QJsonDocument::Compact);
    const auto again = decodeBody<T>(written);
    if (!again)
        __builtin_trap();
    if (QJsonDocument(again->toJson()).toJson(QJsonDocument::Compact) != written)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)decodeBody<SignupSession>(bytes);
    (void)decodeBody<WorkspaceResolution>(bytes);
    (void)decodeBody<WorkspaceCompletion>(bytes);
    (void)decodeBody<std::optional<DeactivatedMembership>>(bytes);
    (void)decodeBody<QList<Agent>>(bytes);
    (void)decodeBody<AgentLifecycle>(bytes);
    // The type has to be named in the call, since it cannot be deduced from the bytes.
    roundTrip<FirstConversationAnswers>(bytes);
    roundTrip<OnboardingIntroduction>(bytes);
    if (const auto mutation = decodeBody<WorkspaceMutation>(bytes)) {
        // This type is written by its own encoded() and compared by value, so it does not go
        // through roundTrip.
        const auto again = decodeBody<WorkspaceMutation>(mutation->encoded());
        if (!again || *again != *mutation)
            __builtin_trap();
        // A missing or non-string member reads as an empty string here, so it is caught by the
        // same comparison.
        if (mutation->toJson().value(QStringLiteral("mutationId")).toString() !=
            upperUuidText(mutation->mutationId))
            __builtin_trap();
    }
    return 0;
}
