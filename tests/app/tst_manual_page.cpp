/*
 * Holds a roff manual page and a desktop entry to the argument constants of AppDelegate.
 * initTestCase, which Qt Test runs before the test functions, reads both texts into members; the
 * tests then only search them, through helpers that cut the text into section lines or Exec words.
 */
#include "app/AppDelegate.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace VorlaShell;

namespace {

QString readText(const char* path)
{
    // A file that can't be opened gives a null string, so the isEmpty() checks in initTestCase
    // stop the run for it just as for an empty file.
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines of the manual page's section `name`, with roff's "\-" read as "-".
QStringList section(const QString& page, const QString& name)
{
    QStringList lines;
    bool inside = false;
    for (const QString& line : page.split(u'\n')) {
        if (line.startsWith(u".SH ")) {
            // Each heading sets the flag anew, which also ends the previous section. ".SH OPTIONS"
            // is compared as "OPTIONS".
            inside = line.sliced(4).trimmed() == name;
            continue;
        }
        if (inside)
            lines.append(QString(line).replace(u"\\-"_qs, u"-"_qs));
    }
    return lines;
}

// The arguments the desktop entry's Exec lines pass to the program.
QStringList entryArguments(const QString& entry)
{
    QStringList arguments;
    for (const QString& line : entry.split(u'\n')) {
        if (!line.startsWith(u"Exec="))
            continue;
        QStringList words = line.sliced(5).split(u' ', Qt::SkipEmptyParts);
        // The first word is the program: "Exec=prog --a --b" yields "--a" and "--b". removeFirst()
        // requires a non-empty list, so an Exec line must hold at least one word.
        words.removeFirst();
        arguments.append(words);
    }
    return arguments;
}

} // namespace

class TestManualPage : public QObject {
    Q_OBJECT

    QString m_page;
    QString m_entry;

private slots:
    void initTestCase()
    {
        m_page = readText(VORLA_MANUAL_PAGE);
        m_entry = readText(VORLA_DESKTOP_ENTRY);
        QVERIFY(!m_page.isEmpty());
        QVERIFY(!m_entry.isEmpty());
    }

    // Every argument the program reads is in the synopsis and explained among the options.
    void namesEveryArgument_data()
    {
        QTest::addColumn<QString>("argument");
        for (const QString& argument : {AppDelegate::onboardingArgument,
                                        AppDelegate::openChatArgument, AppDelegate::quitArgument})
            QTest::newRow(qPrintable(argument)) << argument;
    }
    void namesEveryArgument()
    {
        QFETCH(QString, argument);
        // No hyphen or word character may touch the argument, so "--open" isn't found inside
        // "--open-chat".
        const QRegularExpression word(u"(^|[^-\\w])"_qs + QRegularExpression::escape(argument) +
                                      u"($|[^-\\w])"_qs);
        QVERIFY(section(m_page, u"SYNOPSIS"_qs).join(u'\n').contains(word));
        // An option is a tagged paragraph whose tag is the argument.
        const QStringList options = section(m_page, u"OPTIONS"_qs);
        bool explained = false;
        // The bound keeps the three-line window in range: five lines give starts 0 to 2, fewer
        // than three give none and leave `explained` false.
        for (qsizetype i = 0; i + 2 < options.size(); ++i) {
            explained =
                explained || (options[i] == u".TP" && options[i + 1] == u".B "_qs + argument &&
                              !options[i + 2].trimmed().isEmpty());
        }
        QVERIFY2(explained, qPrintable(argument + u" is not among the options"_qs));
    }

    // The desktop entry's actions use only arguments the program reads.
    void desktopEntryUsesKnownArguments()
    {
        const QStringList known{AppDelegate::onboardingArgument, AppDelegate::openChatArgument,
                                AppDelegate::quitArgument};
        const QStringList used = entryArguments(m_entry);
        // Without these two checks an entry that passes no arguments would succeed, as the loop
        // below would have nothing to test.
        QVERIFY(used.contains(AppDelegate::openChatArgument));
        QVERIFY(used.contains(AppDelegate::quitArgument));
        for (const QString& argument : used)
            QVERIFY2(known.contains(argument), qPrintable(argument));
    }
};

QTEST_GUILESS_MAIN(TestManualPage)
#include "tst_manual_page.moc"
