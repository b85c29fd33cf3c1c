#pragma once

#include <QTest>

namespace VorlaTest {

// What a desktop test ends with when it runs outside the desktop session; CTest counts it as
// skipped (SKIP_RETURN_CODE of every test labelled desktop).
inline constexpr int skippedOutsideDesktopSession = VORLA_DESKTOP_SKIP_CODE;

// Whether this process runs inside scripts/desktop-session.sh, which sets
// VORLA_DESKTOP_SESSION=1.
[[nodiscard]] bool inDesktopSession();

// Reports through QtTest that the whole test program is skipped and why, and answers the
// status to end it with. Called before the application object exists: outside the session
// there may be no display, and a GUI application would abort.
[[nodiscard]] int skipOutsideDesktopSession(char* program);

} // namespace VorlaTest

// The main() of a desktop test: outside the desktop session it skips, otherwise it runs
// `TestObject` under an `Application` (QCoreApplication, QGuiApplication or QApplication) as
// QTEST_MAIN does.
#define VORLA_DESKTOP_TEST_MAIN(TestObject, Application)                                           \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        if (!VorlaTest::inDesktopSession())                                                        \
            return VorlaTest::skipOutsideDesktopSession(argv[0]);                                  \
        Application app(argc, argv);                                                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
