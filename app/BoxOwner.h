#pragma once

class QWidget;

namespace BoxOwner {

// The window the Error box and the Confirmation box belong to: a window of
// ours that is active or modal, else the main window. Right after a dialog
// closes no window is active until the window system gives the main window
// its activation back; a box made then would float ownerless.
QWidget *current();

}
