#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdio>

// The X display, where its server reports new pixels (DAMAGE); null, said on
// stderr, where it cannot.
inline Display *openDamageDisplay(int &damageEvent)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return nullptr;
    }
    int damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "the X server lacks DAMAGE\n");
        return nullptr;
    }
    return display;
}
