/*
 * Tests whether the owner of an X11 selection is responsive by asking it for its list of formats
 * and waiting a bounded time for a reply. answers() first settles the cases that need no question,
 * then hands the selection's name to one ProbeConnection, made on first use and kept until the
 * program ends. Its window and atoms serve each later question.
 */
#include "ClipboardOwner.h"

#include <QApplication>
#include <QDeadlineTimer>

#ifdef QUORVEL_HAS_XCB
#include <cstdlib>
#include <poll.h>

#include "XcbAtom.h"
#endif

namespace ClipboardOwner {

namespace {

constexpr int AnswerDeadlineMs = 300;

#ifdef QUORVEL_HAS_XCB

// A connection of its own: Qt reads its connection's events on another thread,
// and the answer must be awaited here without taking them from it.
class ProbeConnection
{
public:
    ProbeConnection()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        // Leaving here keeps m_ready false, which answers() takes as leave to read, so a failed
        // setup does not block pasting.
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        m_targets = xcbAtom(m_connection, "TARGETS");
        m_property = xcbAtom(m_connection, "QUORVEL_CLIPBOARD_PROBE");
        m_ready = m_targets != XCB_ATOM_NONE && m_property != XCB_ATOM_NONE;
    }

    ~ProbeConnection() { xcb_disconnect(m_connection); }

    bool ready() const { return m_ready; }

    bool ownerAnswers(const char *selectionName)
    {
        const xcb_atom_t selection = xcbAtom(m_connection, selectionName);
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
        const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        if (!owned)
            return false;

        // TARGETS asks for the list of formats alone, so the owner need not produce its text.
        xcb_convert_selection(m_connection, m_window, selection, m_targets, m_property, XCB_CURRENT_TIME);
        // Requests sit in a buffer until flushed; without this the loop would wait on a question
        // not yet sent.
        xcb_flush(m_connection);
        const QDeadlineTimer deadline(AnswerDeadlineMs);
        while (!deadline.hasExpired()) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                // The top bit marks an event sent by another client, as this reply is, so it is
                // masked off. A refusal counts too, since it shows the owner is alive.
                const bool answered = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY
                    && reinterpret_cast<xcb_selection_notify_event_t *>(event)->requestor == m_window;
                std::free(event);
                if (answered) {
                    xcb_delete_property(m_connection, m_window, m_property);
                    xcb_flush(m_connection);
                    return true;
                }
            }
            if (xcb_connection_has_error(m_connection))
                return false;
            // If an unrelated event arrives after 120 ms, the next wait is at most 180 ms.
            pollfd descriptor = {xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return false;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    bool m_ready = false;
};

#endif

}

bool answers(QClipboard::Mode mode)
{
    const QClipboard *clipboard = QApplication::clipboard();
    // This thread could not serve its own reply while waiting in the probe, so ownership is
    // checked first.
    if (mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection())
        return true;
#ifdef QUORVEL_HAS_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    static ProbeConnection probe;
    if (!probe.ready())
        return true;
    return probe.ownerAnswers(mode == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY");
#else
    return true;
#endif
}

}
