#pragma once

#include "api/APIPath.h"
#include "workspace/AppConnection.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace VorlaCore {

// One app an assistant can be connected to; its identity is its app key.
struct CatalogEntry {
    QString app; // "googlecalendar", "microsoft_teams"
    QString name;
    QString description;
    std::optional<QString> logoUrl;
    std::optional<QStringList> categories; // an element may hold several labels joined by ","
    QStringList methods;                   // "oauth", "api_key"

    const QString& id() const { return app; }
    // The normalised category names, or ["Other"] when none is left (AppCatalog.cpp).
    QStringList displayCategories() const;
    // Whether the methods hold "oauth", case-sensitively (AppCatalog.cpp).
    bool supportsOAuth() const;

    static Decoded<CatalogEntry> fromJson(const QJsonObject& object);
    bool operator==(const CatalogEntry&) const = default;
};

// One page of the app catalog.
struct AppCatalog {
    QList<CatalogEntry> items;
    std::optional<QString> nextCursor;

    static Decoded<AppCatalog> fromJson(const QJsonObject& object);
    bool operator==(const AppCatalog&) const = default;
};

// One connected outside-app account.
struct AppAccount {
    struct Identity {
        std::optional<QString> displayName;
        std::optional<QString> subject;

        static Decoded<Identity> fromJson(const QJsonObject& object);
        bool operator==(const Identity&) const = default;
    };

    QString id;
    QString app;
    QString label; // the one mutable field
    Identity identity;
    QString state; // "connected" for a connected account
    std::optional<QString> currentRequestId;

    bool isConnectedAccount() const;
    // The label, else the display name, else the subject, else the app key; only the label
    // is tested for emptiness.
    QString displayTitle() const;
    std::optional<QString> identityText() const;

    static Decoded<AppAccount> fromJson(const QJsonObject& object);
    bool operator==(const AppAccount&) const = default;
};

// The member's connected app accounts.
struct AppAccounts {
    QList<AppAccount> items;

    static Decoded<AppAccounts> fromJson(const QJsonObject& object);
    bool operator==(const AppAccounts&) const = default;
};

// One entry of the assistant's file tree.
struct WorkspaceFile {
    QString id;
    QString name;
    QString path;
    std::optional<QString> parentId;
    QString kind; // as the service names it
    qint64 size = 0;
    QString modifiedAt; // as sent

    // By the lower-cased extension of the name: png, jpg, jpeg, gif, webp, avif, heic.
    bool isImage() const;

    static Decoded<WorkspaceFile> fromJson(const QJsonObject& object);
    bool operator==(const WorkspaceFile&) const = default;
};

// One page of a folder listing.
struct WorkspaceFiles {
    QString rootId;
    QList<WorkspaceFile> entries;
    std::optional<QString> nextCursor;

    static Decoded<WorkspaceFiles> fromJson(const QJsonObject& object);
    bool operator==(const WorkspaceFiles&) const = default;
};

// A file with a preview of its content.
struct WorkspaceFilePreview {
    struct Preview {
        struct Block {
            QString type;
            QString text;
            static Decoded<Block> fromJson(const QJsonObject& object);
            bool operator==(const Block&) const = default;
        };
        struct Page {
            QString title;
            QStringList lines;
            static Decoded<Page> fromJson(const QJsonObject& object);
            bool operator==(const Page&) const = default;
        };
        struct Sheet {
            QString name;
            QList<QStringList> rows; // each inner list one row of cells
            static Decoded<Sheet> fromJson(const QJsonObject& object);
            bool operator==(const Sheet&) const = default;
        };

        QString kind;
        std::optional<QString> content;
        std::optional<bool> markdown;
        std::optional<QString> message;
        std::optional<QList<Block>> blocks;
        std::optional<QList<Page>> pages;
        std::optional<QList<Sheet>> sheets;

        static Decoded<Preview> fromJson(const QJsonObject& object);
        bool operator==(const Preview&) const = default;
    };

    QString id;
    QString name;
    std::optional<QString> parentId;
    QString revision;
    QString mimeType;
    qint64 size = 0;
    QString modifiedAt;
    std::optional<QString> sourceMessageId;
    Preview preview;

    static Decoded<WorkspaceFilePreview> fromJson(const QJsonObject& object);
    bool operator==(const WorkspaceFilePreview&) const = default;
};

// The preview of a media attachment of a chat message.
struct ChatAttachmentPreview {
    // Declared beside the preview for callers that bound attachment previews; nothing here
    // reads it.
    static constexpr qint64 previewLimit = 32'768;

    QString mimeType;
    qint64 size = 0;
    WorkspaceFilePreview::Preview preview;

    static Decoded<ChatAttachmentPreview> fromJson(const QJsonObject& object);
    bool operator==(const ChatAttachmentPreview&) const = default;
};

struct WorkspaceLimits final {
    WorkspaceLimits() = delete;

    static constexpr qint64 maxUploadBytes = 10 * 1024 * 1024;
    // Not empty, at most 255 UTF-8 bytes, not ".", ".." or ".turn-scratch", no "/" or "\",
    // no C0 control character.
    static bool isValidFileName(const QString& name);
};

// "/api/v1/agents/<agent>/assistant-files".
APIPath assistantFilesPath(const QUuid& agent);

} // namespace VorlaCore
