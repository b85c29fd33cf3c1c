/*
 * Turns the state of an update into the words the window shows: title, message, button labels,
 * progress and version names. The functions keep no state and depend on their arguments alone. The
 * version texts made here from the build's information keys are meant to be passed on to the
 * function that words each stage.
 */
#include "updates/UpdateWindowContent.h"

#include "config/AppIdentity.h"
#include "config/Info.h"

#include <algorithm>
#include <cmath>

namespace VorlaShell::UpdateWindowContent {

using Case = UpdatePhase::Case;

// Each result lists title, message, primary and secondary button in that order. An absent label
// hides its button, so these returns also decide what the member can do at each stage.
Texts texts(const UpdatePhase& phase, const QString& version, bool critical,
            const QString& currentVersion)
{
    switch (phase.which) {
    case Case::Checking:
        return {QStringLiteral("Looking for updates"),
                QStringLiteral("Checking for a newer Vorla AI."), std::nullopt,
                QStringLiteral("Cancel")};
    // A critical update loses "Later" here and in the Ready stage, which leaves the primary button
    // as the one choice.
    case Case::Available:
        return {critical ? QStringLiteral("An important update")
                         : QStringLiteral("A new Vorla is here"),
                QStringLiteral("Version ") + version +
                    QStringLiteral(" is ready to download. You have ") + currentVersion +
                    QStringLiteral("."),
                QStringLiteral("Update now"),
                critical ? std::nullopt : std::optional<QString>(QStringLiteral("Later"))};
    case Case::Downloading:
        return {QStringLiteral("Downloading"),
                QStringLiteral("Version ") + version +
                    QStringLiteral(". Keep working, this takes a moment."),
                std::nullopt, QStringLiteral("Cancel")};
    // Neither button is offered while the download is being checked, so this stage cannot be
    // cancelled from the window.
    case Case::Preparing:
        return {QStringLiteral("Getting it ready"),
                QStringLiteral("Checking the download is really from Vorla AI."), std::nullopt,
                std::nullopt};
    case Case::Ready:
        return {QStringLiteral("A new Vorla is ready"),
                QStringLiteral("Restart to start using version ") + version +
                    QStringLiteral(". Your chats stay where they are."),
                QStringLiteral("Restart now"),
                critical ? std::nullopt
                         : std::optional<QString>(QStringLiteral("Later, when I quit"))};
    case Case::Installing:
        // At the program's end nothing starts again.
        if (phase.atQuit)
            return {QStringLiteral("Installing the update"),
                    QStringLiteral("Vorla AI closes when the installation is done."), std::nullopt,
                    std::nullopt};
        return {QStringLiteral("Restarting"), QStringLiteral("Vorla AI opens again in a moment."),
                std::nullopt, std::nullopt};
    case Case::UpToDate:
        return {QStringLiteral("You’re up to date"),
                QStringLiteral("Vorla AI ") + currentVersion +
                    QStringLiteral(" is the newest version."),
                QStringLiteral("Done"), std::nullopt};
    // The failure text is followed by a sentence of its own, so it should be a full sentence with
    // its closing period.
    case Case::Failed:
        return {QStringLiteral("Couldn’t update"),
                phase.failure + QStringLiteral(" Vorla AI will try again later."),
                QStringLiteral("Done"), std::nullopt};
    }
    // Reached only if the value is none of the enumerators; the window then gets empty texts and
    // no buttons.
    return {};
}

QString progressLabel(Case phase, double progress)
{
    if (phase == Case::Preparing)
        return QStringLiteral("Almost there");
    // Rounds down, so "100%" appears only when progress reaches 1. Values outside the range are
    // clamped first: 1.2 reads "100%" and -0.1 reads "0%".
    const double percent = std::floor(std::clamp(progress, 0.0, 1.0) * 100);
    return QString::number(static_cast<int>(percent)) + QLatin1Char('%');
}

// The brackets are added even around an empty build, so with both keys missing the text is " ()".
QString currentVersionText(const QJsonObject& info)
{
    using VorlaCore::Info;
    return Info::string(info, u"CFBundleShortVersionString", QString()) + QStringLiteral(" (") +
           Info::string(info, u"CFBundleVersion", QString()) + QLatin1Char(')');
}

QString updateVersionText(const QString& version, const QString& build, const QJsonObject& info)
{
    using VorlaCore::Info;
    // The build is added only to tell two builds of one version apart. With 2.2.0 running, an
    // update to 2.3.0 stays "2.3.0"; an empty build adds no brackets.
    if (build.isEmpty() || version != Info::string(info, u"CFBundleShortVersionString", QString()))
        return version;
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString windowTitle(const QJsonObject& info)
{
    return QStringLiteral("Update ") + VorlaCore::VorlaAppIdentity::displayName(info);
}

} // namespace VorlaShell::UpdateWindowContent
