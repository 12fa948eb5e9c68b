#pragma once

class Memo;

// The Edit menu's commands. Each one discards any failure silently.
namespace EditCommands {

void Undo(Memo &memo);
void Cut(Memo &memo);
void Copy(Memo &memo);
// Pastes and leaves the caret right after the pasted text.
void Paste(Memo &memo);
void Delete(Memo &memo);

}
