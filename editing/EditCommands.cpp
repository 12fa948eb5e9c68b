/*
 * Runs the Memo's own operations inside guarded(), whose catch-all keeps exceptions from reaching
 * the menu code; it rolls nothing back and gives the caller no sign of failure.
 */
#include "EditCommands.h"

#include "Memo.h"

namespace EditCommands {

namespace {

template <typename Operation>
void guarded(Operation operation)
{
    try {
        operation();
    } catch (...) {
    }
}

}

void undo(Memo &memo)
{
    guarded([&] { memo.UnDo(); });
}

void cut(Memo &memo)
{
    guarded([&] { memo.CutToClipboard(); });
}

void copy(Memo &memo)
{
    guarded([&] { memo.CopyToClipboard(); });
}

void paste(Memo &memo)
{
    guarded([&] { memo.PasteFromClipboard(); });
}

void deleteSelection(Memo &memo)
{
    guarded([&] { memo.DeleteSelection(); });
}

}
