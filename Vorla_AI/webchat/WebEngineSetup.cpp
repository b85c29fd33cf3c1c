#include "webchat/WebEngineSetup.h"

#include <QStringList>
#include <QtWebEngineQuick>

namespace VorlaShell {

namespace {

const char* const flagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
const char* const accessibilityVariable = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";
const QString disableFeatures = QStringLiteral("--disable-features=");

// The flags as the web engine splits them.
QStringList splitFlags(const QString& flags)
{
    QStringList result;
    QString flag;
    bool quoted = false;
    bool started = false;
    for (const QChar c : flags) {
        if (c == u'"') {
            quoted = !quoted;
            started = true;
        } else if (c == u' ' && !quoted) {
            if (started)
                result.append(flag);
            flag.clear();
            started = false;
        } else {
            flag += c;
            started = true;
        }
    }
    if (started)
        result.append(flag);
    return result;
}

} // namespace

QString withUnthrottledHiddenPages(const QString& flags)
{
    // A parked chat is hidden so that nothing composites it, yet its page must keep its socket
    // and timers as if it were shown: no timer throttling, no lower priority for its renderer,
    // and no once-a-minute wake-ups after a while in the background.
    QStringList result;
    QStringList features;
    for (const QString& flag : splitFlags(flags)) {
        if (flag.startsWith(disableFeatures))
            features.append(flag.mid(disableFeatures.size()).split(u',', Qt::SkipEmptyParts));
        else
            result.append(flag);
    }
    for (const char* flag :
         {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
          "--disable-backgrounding-occluded-windows"}) {
        const QString text = QString::fromLatin1(flag);
        if (!result.contains(text))
            result.append(text);
    }
    if (!features.contains(u"IntensiveWakeUpThrottling"))
        features.append(QStringLiteral("IntensiveWakeUpThrottling"));
    result.append(disableFeatures + features.join(u','));
    for (QString& flag : result) {
        if (flag.contains(u' '))
            flag = u'"' + flag + u'"';
    }
    return result.join(u' ');
}

void exposePagesToAssistiveTechnology()
{
    if (!qEnvironmentVariableIsSet(accessibilityVariable))
        qputenv(accessibilityVariable, "1");
}

void initializeWebEngine()
{
    qputenv(
        flagsVariable,
        withUnthrottledHiddenPages(QString::fromLocal8Bit(qgetenv(flagsVariable))).toLocal8Bit());
    QtWebEngineQuick::initialize();
}

} // namespace VorlaShell
