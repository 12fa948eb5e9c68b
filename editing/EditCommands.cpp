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

void Undo(Memo &memo)
{
    guarded([&] { memo.UnDo(); });
}

void Cut(Memo &memo)
{
    guarded([&] { memo.CutToClipboard(); });
}

void Copy(Memo &memo)
{
    guarded([&] { memo.CopyToClipboard(); });
}

void Paste(Memo &memo)
{
    guarded([&] { memo.PasteFromClipboard(); });
}

void Delete(Memo &memo)
{
    guarded([&] { memo.DeleteSelection(); });
}

}
