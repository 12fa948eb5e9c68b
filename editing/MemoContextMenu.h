#pragma once

#include <QMenu>

#include <functional>

// The text area's own menu: cut, copy, paste, delete, select all.
class MemoContextMenu : public QMenu
{
    Q_OBJECT

public:
    // One of its commands, and whether it can run now.
    struct Command
    {
        std::function<void()> run;
        bool enabled = true;
    };

    MemoContextMenu(QWidget *parent, Command cut, Command copy, Command paste, Command deleteSelection,
                    Command selectAll);

private:
    void add(const QString &text, Command command);
};
