#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// What the About window shows of this build: the version line and the three links, from
// the information keys. Each key counts only when it is present and a string; a link also
// only when it is an address of its kind (https for the pages, mailto for support).
class AboutInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString build READ build CONSTANT)
    Q_PROPERTY(QString environment READ environment CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QUrl website READ website CONSTANT)
    Q_PROPERTY(QUrl support READ support CONSTANT)
    Q_PROPERTY(QUrl status READ status CONSTANT)
    Q_PROPERTY(QString copyright READ copyright CONSTANT)

public:
    static constexpr QStringView websiteKey = u"VorlaWebsiteURL";
    static constexpr QStringView supportKey = u"VorlaSupportURL";
    static constexpr QStringView statusKey = u"VorlaStatusURL";

    static inline const QString defaultWebsite = QStringLiteral("https://vorla.ai");
    static inline const QString defaultSupport = QStringLiteral("mailto:support@vorla.ai");
    static inline const QString defaultStatus = QStringLiteral("https://status.vorla.ai");

    // The compiled-in information keys.
    explicit AboutInfo(QObject* parent = nullptr);
    AboutInfo(QJsonObject info, QObject* parent);

    QString version() const;
    QString build() const;
    QString environment() const;
    // "Version 0.1.0 (1) · staging".
    QString versionLine() const;
    QUrl website() const;
    QUrl support() const;
    QUrl status() const;
    QString copyright() const;
    // The reminder of the keys: the one that opens Vorla where `openTrigger` names one, and
    // the hold to talk (the desktop's `holdTrigger`, else the usual chord), with where it works
    // when not `holdEverywhere`.
    Q_INVOKABLE QString controlsHint(const QString& openTrigger, bool holdEverywhere = true,
                                     const QString& holdTrigger = QString()) const;
    // Added to the hint where the desktop passes the hold only while an X11 app is in front.
    static inline const QString holdOverX11Only = QStringLiteral(
        " On this desktop holding works only while Vorla or another X11 app is in front; from "
        "any other app, use “Record / send voice message” in the Vorla mark’s menu.");

private:
    QUrl link(QStringView key, const QString& fallback, const QString& scheme) const;

    QJsonObject m_info;
};

} // namespace VorlaShell
