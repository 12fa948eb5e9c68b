#pragma once

#include <QMenu>

class Memo;

// The text area's own menu: cut, copy, paste, delete, select all.
class MemoContextMenu : public QMenu
{
    Q_OBJECT

public:
    explicit MemoContextMenu(Memo &memo);
};
