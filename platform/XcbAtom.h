#pragma once

#include <xcb/xcb.h>

// The atom of that name on the connection, interned when it does not exist yet;
// XCB_ATOM_NONE when the server gave no answer.
xcb_atom_t xcbAtom(xcb_connection_t *connection, const char *name);
