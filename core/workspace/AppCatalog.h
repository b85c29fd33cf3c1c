#pragma once

#include "workspace/WorkspaceTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace VorlaCore {

// The twenty apps that always lead the catalog, and how the service's entries join them.
struct FeaturedApps final {
    FeaturedApps() = delete;

    // The outside logo image service, which an app's key follows: "VorlaLogoBaseURL" from the
    // information keys when it is a string that passes logoBaseURLProblem, else the default
    // (with a warning for a string that does not). Read once.
    static const QString& logoBaseURL();
    // The same rule over a given information dictionary.
    static QString logoBaseURL(const QJsonObject& info);
    static QString defaultLogoBaseURL();
    // Why a text cannot be the base URL, or none: it must be an https URL of a host (a port
    // is allowed) with the path "/api/" and nothing else.
    static std::optional<QString> logoBaseURLProblem(const QString& text);

    // The twenty built-in rows, in the order the catalog shows them; built once.
    static const QList<CatalogEntry>& entries();

    // The base URL followed by the app key, every character but letters, marks and numbers
    // percent-encoded as UTF-8 with upper-case digits ("one_drive" gives "one%5Fdrive").
    static QString logoURL(QStringView app);

    // The twenty featured rows, each replaced whole by the service's first entry with its key
    // (keys compared case-sensitively), then every service entry with another key, in the
    // service's order.
    static QList<CatalogEntry> mergeFeaturedApps(const QList<CatalogEntry>& entries);
};

// How the raw category labels of a catalog entry are shown.
struct AppCategories final {
    AppCategories() = delete;

    // Lower-case words shown as acronyms ("crm" is "CRM"); built once.
    static const QHash<QString, QString>& categoryAcronyms();

    // The words of a label joined by single blanks: acronyms in their shown form at any
    // position, the first word's first character upper-cased, every other word as written.
    static QString categoryDisplayName(QStringView category);

    // Every label split at ",", shown by categoryDisplayName, empty and repeated names
    // dropped, in order of first appearance.
    static QStringList normalizedCategories(const std::optional<QStringList>& categories);
};

} // namespace VorlaCore
