#pragma once

#include "text/CanonicalText.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace VorlaCore {

// The payload of an "email_draft" chat part: a draft the assistant prepared in one of the
// member's mail accounts. Recipients are kept as they come (not trimmed, not checked as
// addresses); `accountId` is lower-case UUID text. Texts compare by canonical equivalence,
// as those of the calendar payloads do.
struct EmailDraftPart {
    static constexpr qsizetype maxRecipients = 50;      // for each of to, cc and bcc
    static constexpr qsizetype maxSubjectLength = 1000; // UTF-16 code units
    static constexpr qsizetype maxBodyLength = 32768;   // UTF-16 code units

    CanonicalText accountId;
    std::optional<CanonicalText> providerDraftId;
    CanonicalTextList to, cc, bcc;
    CanonicalText subject, body;

    // Reads the draft's keys from the part object itself; other keys are ignored.
    static Decoded<EmailDraftPart> fromJson(const QJsonObject& partObject);
    // Writes the draft's keys into the part object, beside the caller's own.
    void writeTo(QJsonObject& partObject) const;
    bool operator==(const EmailDraftPart&) const = default;

    // The draft's card text: header lines, an empty line and the body.
    QString emailDraftSummary() const;
    // `text` without the card text at its end. Texts are compared as user-perceived
    // characters, canonically equivalent ones counting as equal.
    QString strippingEmailDraftSummary(const QString& text) const;
};

} // namespace VorlaCore
