#include "platform/X11ActiveWindow.h"
#include "platform/Xcb.h"

#include "DesktopSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <optional>

#include <unistd.h>

using VorlaShell::X11ActiveWindow;
using VorlaShell::XcbReply;

// The active window on the test desktop (Xvfb without a window manager): the test plays the
// window manager, writing _NET_ACTIVE_WINDOW on the root window from a connection of its own
// and watching for the activation requests sent there.
class TestX11ActiveWindow : public QObject {
    Q_OBJECT
    xcb_connection_t* m_wm = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_active = XCB_NONE;
    xcb_atom_t m_pid = XCB_NONE;

    // A window of another program, whose _NET_WM_PID is not this process (or missing).
    xcb_window_t otherProgramsWindow(std::optional<quint32> pid)
    {
        const xcb_window_t window = xcb_generate_id(m_wm);
        xcb_create_window(m_wm, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid)
            xcb_change_property(m_wm, XCB_PROP_MODE_REPLACE, window, m_pid, XCB_ATOM_CARDINAL, 32,
                                1, &*pid);
        xcb_flush(m_wm);
        return window;
    }
    void setActive(std::optional<xcb_window_t> window)
    {
        if (window)
            xcb_change_property(m_wm, XCB_PROP_MODE_REPLACE, m_root, m_active, XCB_ATOM_WINDOW, 32,
                                1, &*window);
        else
            xcb_delete_property(m_wm, m_root, m_active);
        // A round trip, so the application's connection reads the new value.
        const XcbReply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(m_wm, xcb_get_input_focus(m_wm), nullptr));
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QFAIL("the desktop session has no X display");
        m_wm = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(m_wm));
        m_root = VorlaShell::Xcb::rootWindow(m_wm);
        m_active = VorlaShell::Xcb::atom(m_wm, "_NET_ACTIVE_WINDOW");
        m_pid = VorlaShell::Xcb::atom(m_wm, "_NET_WM_PID");
        QVERIFY(m_active != XCB_ATOM_NONE && m_pid != XCB_ATOM_NONE);
        // Activation requests go to whoever watches the root window's children.
        const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_wm, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_wm);
    }

    void cleanupTestCase()
    {
        if (!m_wm)
            return;
        setActive(std::nullopt);
        xcb_disconnect(m_wm);
    }

    // Only another program's window counts; the program's own windows, and a desktop without
    // an active window, give nothing.
    void foreignIsAnotherProgramsWindow()
    {
        X11ActiveWindow source;
        setActive(std::nullopt);
        QCOMPARE(source.foreign(), std::nullopt);

        const xcb_window_t other = otherProgramsWindow(quint32(getpid()) + 1);
        setActive(other);
        QCOMPARE(source.foreign(), std::optional<quint32>(other));

        // A window that names no process is still someone else's.
        const xcb_window_t unnamed = otherProgramsWindow(std::nullopt);
        setActive(unnamed);
        QCOMPARE(source.foreign(), std::optional<quint32>(unnamed));

        QWindow own;
        own.create();
        setActive(xcb_window_t(own.winId()));
        QCOMPARE(source.foreign(), std::nullopt);

        setActive(xcb_window_t(XCB_WINDOW_NONE));
        QCOMPARE(source.foreign(), std::nullopt);

        xcb_destroy_window(m_wm, other);
        xcb_destroy_window(m_wm, unnamed);
        xcb_flush(m_wm);
    }

    // Without a window manager a window of ours gives the keyboard up to the pointer's window
    // and takes it back, however soon: the toolkit's own request, which carries the time of
    // the last event it saw, is ignored after such a release.
    void theKeyboardIsGivenUpAndTakenBack()
    {
        const auto focus = [this] {
            const XcbReply<xcb_get_input_focus_reply_t> reply(
                xcb_get_input_focus_reply(m_wm, xcb_get_input_focus(m_wm), nullptr));
            return reply ? reply->focus : xcb_window_t(XCB_NONE);
        };
        X11ActiveWindow source;
        QWindow own;
        const auto id = quint32(own.winId());
        // Not shown: not viewable, and no X error for it.
        source.takeKeyboard(id);
        QVERIFY(focus() != id);
        own.setGeometry(0, 0, 40, 40);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        for (int round = 0; round < 3; ++round) {
            source.takeKeyboard(id);
            QCOMPARE(focus(), id);
            QCOMPARE(source.keyboardWindow(), std::optional<quint32>(id));
            source.releaseKeyboard(id);
            QCOMPARE(focus(), xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT));
            QCOMPARE(source.keyboardWindow(), std::nullopt);
        }
        // Another program's window that has the keyboard keeps it.
        const xcb_window_t other = otherProgramsWindow(quint32(getpid()) + 1);
        xcb_map_window(m_wm, other);
        QTRY_VERIFY([&] {
            xcb_set_input_focus(m_wm, XCB_INPUT_FOCUS_PARENT, other, XCB_CURRENT_TIME);
            return focus() == other;
        }());
        source.releaseKeyboard(id);
        QCOMPARE(source.keyboardWindow(), std::optional<quint32>(other));
        xcb_destroy_window(m_wm, other);
        xcb_flush(m_wm);
    }

    // Activation is a _NET_ACTIVE_WINDOW request to the root window, from a pager.
    void activateAsksTheWindowManager()
    {
        const xcb_window_t other = otherProgramsWindow(quint32(getpid()) + 1);
        X11ActiveWindow().activate(other);
        std::optional<xcb_client_message_event_t> request;
        QTRY_VERIFY([&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_wm)) {
                const XcbReply<xcb_generic_event_t> owned(event);
                if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                    continue;
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == m_active)
                    request = *message;
            }
            return request.has_value();
        }());
        QCOMPARE(request->window, other);
        QCOMPARE(request->format, quint8(32));
        QCOMPARE(request->data.data32[0], 2u);
        xcb_destroy_window(m_wm, other);
        xcb_flush(m_wm);
    }
};

VORLA_DESKTOP_TEST_MAIN(TestX11ActiveWindow, QApplication)
#include "tst_x11_active_window.moc"
