#pragma once

#include "account/AccountRequestError.h"
#include "account/CustomerError.h"
#include "api/APIPath.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace VorlaCore {

// "/api/v1/agents/<agent>/assistant-skills".
APIPath skillsPath(const QUuid& agent);

// One stored skill. Only `enabled` and `updatedAt` change after decoding.
struct AssistantSkill {
    QString id;
    QString name;
    QString description;
    QString revision;
    bool enabled = false;
    bool valid = false;
    std::optional<QString> error; // what the service found wrong with it
    QString createdAt;            // as sent
    QString updatedAt;            // as sent
    std::optional<QString> body;
    std::optional<QString> content;

    static Decoded<AssistantSkill> fromJson(const QJsonObject& object);
    bool operator==(const AssistantSkill&) const = default;
};

// The answer that lists an assistant's skills, in the service's order.
struct AssistantSkills {
    QList<AssistantSkill> skills;

    static Decoded<AssistantSkills> fromJson(const QJsonObject& object);
    bool operator==(const AssistantSkills&) const = default;
};

// A skill about to be uploaded from a Markdown file. Name and description come from a
// "---" block on the very first line; the content is the whole text, that block included.
struct SkillUpload {
    QString name;
    QString description;
    QString content;

    // Never fails: without front matter or a "name" value the default name is used.
    SkillUpload(const QString& defaultName, const QString& text);
    SkillUpload(QString named, QString described, QString text)
        : name(std::move(named)), description(std::move(described)), content(std::move(text))
    {
    }

    QString id() const { return name + content; }

    bool operator==(const SkillUpload&) const = default;
};

// One sentence for the member when a skill request fails. A request fails either through
// the service client (ServiceError, whose APIError carries the skill codes' texts) or
// through the account requests (AccountFailure, with an AccountRequestError).
struct SkillFailure final {
    SkillFailure() = delete;

    static inline const QString changedWhileOpen = QStringLiteral(
        "This skill changed while it was open. Copy your changes if you have any, then reopen it.");
    static inline const QString changeUnconfirmed =
        QStringLiteral("We couldn\u2019t confirm that change. Your draft is still here. Check "
                       "your skills before trying again.");
    static inline const QString bodyMissing =
        QStringLiteral("Add your instructions before saving.");
    static inline const QString referenceMissing =
        QStringLiteral("One link in these instructions goes to a file that doesn\u2019t exist. "
                       "Fix it and save again.");

    static QString skillFailureMessage(const AccountRequestError& error);
    // Any other error: the customer text with the default fallback.
    template <typename Error>
    static QString skillFailureMessage(const Error& error)
    {
        return CustomerError::customerMessageDefault(error);
    }
    template <typename... Errors>
    static QString skillFailureMessage(const std::variant<Errors...>& error)
    {
        return std::visit([](const auto& held) { return skillFailureMessage(held); }, error);
    }

    // The general sentence for a status that says nothing about the skill itself.
    static QString skillRequestMessage(const AccountRequestError& error);

    // The sentence for two known validation failures of a skill's Markdown, read from the
    // detail of an AccountRequestError; none for anything else.
    static std::optional<QString> skillValidationMessage(const AccountRequestError& error);
    template <typename Error>
    static std::optional<QString> skillValidationMessage(const Error&)
    {
        return std::nullopt;
    }
    template <typename... Errors>
    static std::optional<QString> skillValidationMessage(const std::variant<Errors...>& error)
    {
        return std::visit([](const auto& held) { return skillValidationMessage(held); }, error);
    }
};

} // namespace VorlaCore
