#pragma once

class Memo;

// The Edit menu's commands. Each one discards any failure silently.
namespace EditCommands {

void undo(Memo &memo);
void cut(Memo &memo);
void copy(Memo &memo);
// Pastes and leaves the caret right after the pasted text.
void paste(Memo &memo);
void deleteSelection(Memo &memo);

}
