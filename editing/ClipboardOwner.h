#pragma once

#include <QClipboard>

// Whether the program that owns the clipboard answers at all. Qt waits for an X11
// clipboard owner for several seconds with the editor frozen; asking first, with
// a short deadline, keeps a hung owner from stalling a paste.
namespace ClipboardOwner {

// True when the clipboard can be read without a long wait: this editor owns it, the
// platform is not X11, or the owner answered within the deadline. False when there is
// no owner or it did not answer.
bool answers(QClipboard::Mode mode = QClipboard::Clipboard);

}
