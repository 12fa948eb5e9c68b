#include "ClipboardOwner.h"

#include <QApplication>

#ifdef QUORVEL_HAS_XCB
#include <QElapsedTimer>
#include <QList>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>

#include "BusyCursor.h"
#include "ClipboardText.h"
#include "TextMimeData.h"
#include "XcbAtom.h"
#endif

namespace ClipboardOwner {

namespace {

#ifdef QUORVEL_HAS_XCB

// An owner has this long to answer at all; data coming in at this rate or
// faster moves the deadline on.
constexpr qint64 AnswerMs = 1000;
constexpr qint64 BytesPerMs = 16 * 1024;
// Waits longer than this show the busy cursor.
constexpr qint64 NoticeableMs = 100;

// A connection of its own: Qt reads its connection's events on another thread,
// and the answer must be awaited here without taking them from it.
class SelectionReader
{
public:
    SelectionReader()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        m_property = xcbAtom(m_connection, "QUORVEL_CLIPBOARD");
        m_incremental = xcbAtom(m_connection, "INCR");
        m_formsAtom = xcbAtom(m_connection, "TARGETS");
        m_targets[0] = xcbAtom(m_connection, "UTF8_STRING");
        m_targets[1] = xcbAtom(m_connection, "text/plain;charset=utf-8");
        m_targets[2] = XCB_ATOM_STRING;
        m_ready = m_property != XCB_ATOM_NONE && m_incremental != XCB_ATOM_NONE && m_formsAtom != XCB_ATOM_NONE
            && m_targets[0] != XCB_ATOM_NONE;
    }

    ~SelectionReader() { xcb_disconnect(m_connection); }

    bool ready() const { return m_ready && !xcb_connection_has_error(m_connection); }

    // The owner's text; nothing when there is no owner, it has no text, or
    // it missed the deadline.
    std::optional<QString> text(const char *selectionName)
    {
        const xcb_atom_t selection = ownedSelection(selectionName);
        std::optional<QList<xcb_atom_t>> offered;
        if (selection != XCB_ATOM_NONE)
            offered = forms(selection);
        std::optional<QString> result;
        for (const xcb_atom_t target : m_targets) {
            if (!offered || target == XCB_ATOM_NONE || (!offered->isEmpty() && !offered->contains(target)))
                continue;
            std::optional<QByteArray> bytes = transfer(selection, target);
            if (!bytes && m_refused)
                continue;  // the owner has no such form after all: the next one
            // The bytes go as soon as the text is made: the peak is the two together.
            if (bytes)
                result = target == XCB_ATOM_STRING ? QString::fromLatin1(*bytes) : QString::fromUtf8(*bytes);
            break;
        }
        discardProperty();
        m_busy.reset();
        return result;
    }

    // Whether the owner offers text; nothing when there is no owner or it
    // did not answer in time.
    std::optional<bool> offersText(const char *selectionName)
    {
        const xcb_atom_t selection = ownedSelection(selectionName);
        if (selection == XCB_ATOM_NONE)
            return std::nullopt;
        const std::optional<QList<xcb_atom_t>> offered = forms(selection);
        discardProperty();
        m_busy.reset();
        if (!offered)
            return std::nullopt;
        // An owner without a list of its forms may still have text: the paste will tell.
        if (offered->isEmpty())
            return true;
        for (const xcb_atom_t target : m_targets) {
            if (target != XCB_ATOM_NONE && offered->contains(target))
                return true;
        }
        return false;
    }

private:
    // The selection's atom when another program owns it, else XCB_ATOM_NONE;
    // the deadline starts.
    xcb_atom_t ownedSelection(const char *selectionName)
    {
        const xcb_atom_t selection = xcbAtom(m_connection, selectionName);
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
        const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        m_clock.start();
        m_received = 0;
        m_busy.reset();
        return owned ? selection : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The forms the owner offers the selection in (its TARGETS); empty when
    // it gives no list; nothing when it did not answer in time.
    std::optional<QList<xcb_atom_t>> forms(xcb_atom_t selection)
    {
        const std::optional<QByteArray> list = transfer(selection, m_formsAtom);
        if (!list)
            return m_refused ? std::optional<QList<xcb_atom_t>>(QList<xcb_atom_t>()) : std::nullopt;
        QList<xcb_atom_t> atoms(list->size() / qsizetype(sizeof(xcb_atom_t)));
        std::memcpy(atoms.data(), list->constData(), size_t(atoms.size()) * sizeof(xcb_atom_t));
        return atoms;
    }

    qint64 remainingMs() const { return AnswerMs + m_received / BytesPerMs - m_clock.elapsed(); }

    // The next event of this connection that `wanted` accepts, before the deadline.
    template<typename Wanted>
    xcb_generic_event_t *waitFor(Wanted wanted)
    {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                if (wanted(event))
                    return event;
                std::free(event);
            }
            const qint64 remaining = remainingMs();
            if (remaining <= 0 || xcb_connection_has_error(m_connection))
                return nullptr;
            if (!m_busy && m_clock.elapsed() >= NoticeableMs)
                m_busy.emplace(BusyCursor::NoticeableBytes);
            pollfd descriptor = {xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(qMin<qint64>(remaining, NoticeableMs)));
        }
    }

    // The selection converted to `target`. Nothing on a refusal (m_refused)
    // or when the deadline passed.
    std::optional<QByteArray> transfer(xcb_atom_t selection, xcb_atom_t target)
    {
        m_refused = false;
        xcb_convert_selection(m_connection, m_window, selection, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        xcb_generic_event_t *event = waitFor([this](xcb_generic_event_t *e) {
            return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY
                && reinterpret_cast<xcb_selection_notify_event_t *>(e)->requestor == m_window;
        });
        if (event == nullptr)
            return std::nullopt;
        const bool converted = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property != XCB_ATOM_NONE;
        std::free(event);
        if (!converted) {
            m_refused = true;
            return std::nullopt;
        }

        xcb_atom_t type = XCB_ATOM_NONE;
        QByteArray bytes;
        if (!readProperty(&bytes, &type))
            return std::nullopt;
        if (type != m_incremental)
            return bytes;

        // In pieces (ICCCM's INCR): each one is asked for by deleting the
        // property, and an empty one ends the transfer. The first value is
        // at least the size to come.
        QByteArray whole;
        if (bytes.size() >= 4)
            whole.reserve(qsizetype(qMin<quint32>(*reinterpret_cast<const quint32 *>(bytes.constData()), 1u << 31)));
        for (;;) {
            event = waitFor([this](xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
                return notify->window == m_window && notify->atom == m_property
                    && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (event == nullptr)
                return std::nullopt;
            std::free(event);
            QByteArray piece;
            if (!readProperty(&piece, &type))
                return std::nullopt;
            if (piece.isEmpty())
                return whole;
            whole.append(piece);
            m_received += piece.size();
        }
    }

    // Reads and deletes the property; false when the server gave no answer.
    bool readProperty(QByteArray *bytes, xcb_atom_t *type)
    {
        quint32 offset = 0;
        for (;;) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                                 UINT32_MAX / 4),
                nullptr);
            if (reply == nullptr)
                return false;
            *type = reply->type;
            const int length = xcb_get_property_value_length(reply);
            bytes->append(static_cast<const char *>(xcb_get_property_value(reply)), length);
            const bool more = reply->bytes_after > 0;
            std::free(reply);
            if (!more)
                return true;
            offset += quint32(length / 4);
        }
    }

    void discardProperty()
    {
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incremental = XCB_ATOM_NONE;
    xcb_atom_t m_formsAtom = XCB_ATOM_NONE;
    xcb_atom_t m_targets[3] = {};
    bool m_ready = false;
    bool m_refused = false;
    QElapsedTimer m_clock;
    qint64 m_received = 0;
    std::optional<BusyCursor> m_busy;
};

// The reader for the X11 clipboard, when the editor runs there.
SelectionReader *x11Reader()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    static SelectionReader reader;
    return reader.ready() ? &reader : nullptr;
}

const char *selectionName(QClipboard::Mode mode)
{
    return mode == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY";
}
#endif

bool ownedHere(QClipboard::Mode mode)
{
    const QClipboard *clipboard = QApplication::clipboard();
    return mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection();
}

}

bool hasText(QClipboard::Mode mode)
{
#ifdef QUORVEL_HAS_XCB
    if (!ownedHere(mode)) {
        if (SelectionReader *reader = x11Reader())
            return reader->offersText(selectionName(mode)).value_or(false);
    }
#endif
    const QMimeData *data = QApplication::clipboard()->mimeData(mode);
    return data != nullptr && data->hasText();
}

Contents read(QClipboard::Mode mode)
{
    QClipboard *clipboard = QApplication::clipboard();
#ifdef QUORVEL_HAS_XCB
    if (!ownedHere(mode)) {
        if (SelectionReader *reader = x11Reader()) {
            std::optional<QString> text = reader->text(selectionName(mode));
            if (!text)
                return Contents();
            // Handed over in the store's form, so that the text area takes it
            // as it is; the string goes first.
            QByteArray store = ClipboardText::storeFromText(*text);
            text.reset();
            return Contents(std::make_unique<TextMimeData>(std::move(store)));
        }
    }
#endif
    return Contents(clipboard->mimeData(mode));
}

}
