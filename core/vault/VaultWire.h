#pragma once

#include "api/APIPath.h"
#include "json/JsonReader.h"
#include "json/RawEnum.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace VorlaCore {

namespace VaultWire {
// The chat-part type that names a vault request.
extern const QString partType; // "vault_request"
} // namespace VaultWire

// The kinds of value a vault entry can hold, in display order.
enum class VaultField {
    Username,
    Password,
    FullName,
    Email,
    Phone,
    Company,
    AddressLine1,
    AddressLine2,
    City,
    Region,
    PostalCode,
    Country,
};

template <>
struct RawValues<VaultField> {
    static constexpr std::array table{
        std::pair{VaultField::Username, std::u16string_view(u"username")},
        std::pair{VaultField::Password, std::u16string_view(u"password")},
        std::pair{VaultField::FullName, std::u16string_view(u"fullName")},
        std::pair{VaultField::Email, std::u16string_view(u"email")},
        std::pair{VaultField::Phone, std::u16string_view(u"phone")},
        std::pair{VaultField::Company, std::u16string_view(u"company")},
        std::pair{VaultField::AddressLine1, std::u16string_view(u"addressLine1")},
        std::pair{VaultField::AddressLine2, std::u16string_view(u"addressLine2")},
        std::pair{VaultField::City, std::u16string_view(u"city")},
        std::pair{VaultField::Region, std::u16string_view(u"region")},
        std::pair{VaultField::PostalCode, std::u16string_view(u"postalCode")},
        std::pair{VaultField::Country, std::u16string_view(u"country")},
    };
};

// Every field, in the order above.
const QList<VaultField>& allVaultFields();
// The text shown for a field: "Username or email", "Postal code", ...
QString label(VaultField field);

// Sign-in data or personal details.
enum class VaultKind { Login, Identity };

template <>
struct RawValues<VaultKind> {
    static constexpr std::array table{
        std::pair{VaultKind::Login, std::u16string_view(u"login")},
        std::pair{VaultKind::Identity, std::u16string_view(u"identity")},
    };
};

// The fields a kind may carry, in field order.
const QList<VaultField>& fields(VaultKind kind);

// One stored item of the vault. Decoded only; the vault never receives an item back whole.
struct VaultItem {
    QUuid id;
    VaultKind kind = VaultKind::Login;
    QString label;
    QList<VaultField> fields;
    QStringList allowedOrigins;
    qint64 revision = 0;

    static Decoded<VaultItem> fromJson(const QJsonObject& object);
    bool operator==(const VaultItem&) const = default;
};

// One request of the agent for sign-in data or personal details at a site.
struct VaultRequest {
    enum class Mode { Collect, Replace };
    enum class Status { Pending, Completed, Cancelled, Expired };

    QUuid id;
    VaultKind kind = VaultKind::Login;
    Mode mode = Mode::Collect;
    std::optional<QUuid> itemId;
    std::optional<qint64> expectedRevision;
    QList<VaultField> fields;
    QString origin; // as the service sends it; the model checks it
    QString reason;
    Status status = Status::Pending;
    qint64 revision = 0;
    std::optional<VaultItem> result;

    static Decoded<VaultRequest> fromJson(const QJsonObject& object);
    bool operator==(const VaultRequest&) const = default;

    // The origin's host, with ":" and the port when it names one; the origin unchanged when
    // it has no host. An international host reads in its ASCII (xn--) form, so a look-alike
    // of a familiar name does not pass for it.
    QString originHost() const;
    // Whether a draft must give a value for `field`: every login field, and the identity
    // fields the request lists.
    bool requiresField(VaultField field) const;
};

template <>
struct RawValues<VaultRequest::Mode> {
    static constexpr std::array table{
        std::pair{VaultRequest::Mode::Collect, std::u16string_view(u"collect")},
        std::pair{VaultRequest::Mode::Replace, std::u16string_view(u"replace")},
    };
};

template <>
struct RawValues<VaultRequest::Status> {
    static constexpr std::array table{
        std::pair{VaultRequest::Status::Pending, std::u16string_view(u"pending")},
        std::pair{VaultRequest::Status::Completed, std::u16string_view(u"completed")},
        std::pair{VaultRequest::Status::Cancelled, std::u16string_view(u"cancelled")},
        std::pair{VaultRequest::Status::Expired, std::u16string_view(u"expired")},
    };
};

// "Sign-in for example.com", "Your details for example.com", and in replace mode
// "Update sign-in for example.com".
QString vaultRequestTitle(const VaultRequest& request);

// "/api/v1/agents/<lower-case agent id>/vault": the path every vault call starts from.
APIPath vaultBasePath(const QUuid& agent);

// The message text without its lines that link to the request, trimmed at both ends.
QString strippingVaultLink(const QString& text, const QString& requestId);

} // namespace VorlaCore
