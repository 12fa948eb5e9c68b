// A program that owns the X clipboard as hostile or hung programs do, for the
// paste tests. Prints "owner" once it owns it. MODE:
//   silent   never answers a request
//   stall    lists its forms, starts sending text in pieces (INCR), and then
//            sends nothing more
//   trickle  lists its forms and sends text in pieces of 64 KiB, one every
//            900 ms, for ever
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Waits for a server round trip. The 0 (only_if_exists) makes the server create a name it doesn't
// know yet, so XCB_ATOM_NONE comes back only when there is no reply.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Ends one request. The property must already be written, since the requestor reads it on this
// event; XCB_ATOM_NONE refuses the request.
void notify(xcb_connection_t *connection, const xcb_selection_request_event_t *request, xcb_atom_t property)
{
    xcb_selection_notify_event_t answer = {};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request->time;
    answer.requestor = request->requestor;
    answer.selection = request->selection;
    answer.target = request->target;
    answer.property = property;
    xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&answer));
    // xcb_wait_for_event doesn't flush, so without this the answer could stay in the output buffer
    // while main waits.
    xcb_flush(connection);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "silent";
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = atom(connection, "CLIPBOARD");
    const xcb_atom_t targets = atom(connection, "TARGETS");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const xcb_atom_t incremental = atom(connection, "INCR");
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    // Silent mode makes no further xcb call, so an unflushed ownership request might never leave
    // the process.
    xcb_flush(connection);
    std::puts("owner");
    // Through a pipe stdout is fully buffered, and the word would otherwise stay here.
    std::fflush(stdout);
    if (mode == "silent") {
        // pause() returns after a handled signal; looping keeps the connection, and with it the
        // ownership, alive.
        for (;;)
            pause();
    }

    const std::string piece(64 * 1024, 'x');
    // Just the latest text request is remembered: a second one takes the trickle away from the
    // first.
    xcb_window_t receiver = XCB_WINDOW_NONE;
    xcb_atom_t receiverProperty = XCB_ATOM_NONE;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The top bit marks events sent by another client: 0x9e & 0x7f gives 0x1e, a selection
        // request.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
            if (request->target == targets) {
                const xcb_atom_t forms[] = {targets, utf8};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    XCB_ATOM_ATOM, 32, 2, forms);
                notify(connection, request, request->property);
            } else if (request->target == utf8) {
                // Told when the receiver deletes the property, which asks for the next piece.
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                // Selected before the notify, or the receiver's first deletion could go unseen and
                // the trickle would never start.
                xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK, &events);
                // INCR carries a lower bound on the size, here 1 GiB. At 64 KiB per 900 ms that is
                // 16384 pieces, about four hours, and nothing stops the sending there.
                const uint32_t size = 1u << 30;
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    incremental, 32, 1, &size);
                receiver = request->requestor;
                receiverProperty = request->property;
                notify(connection, request, request->property);
            } else {
                notify(connection, request, XCB_ATOM_NONE);
            }
        } else if (type == XCB_PROPERTY_NOTIFY && mode == "trickle") {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            // Writing a piece also raises a property event, with state NEW_VALUE; testing for
            // DELETE keeps the program from answering itself. The first deletion is of the INCR
            // announcement, later ones of pieces.
            if (change->window == receiver && change->atom == receiverProperty
                && change->state == XCB_PROPERTY_DELETE) {
                usleep(900 * 1000);
                // An empty piece would end an INCR transfer, and none is ever sent.
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, receiver, receiverProperty, utf8, 8,
                                    uint32_t(piece.size()), piece.data());
                xcb_flush(connection);
            }
        }
        std::free(event);
    }
    return 0;
}
