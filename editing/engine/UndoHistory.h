#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// Remembers the edits made to a text, grouped into the steps that one undo
// takes back. There is no redo and no size limit. The history only records:
// the document makes the edits and reverts them.
//
// A step is one of:
// - a run of Typing inserts, each starting where the previous one ended;
// - a run of Backspace removals, each ending where the previous one started;
// - a run of Delete removals at one position;
// - a single Other edit (paste, cut, deleting a selection, an input-method commit);
// - everything between beginGroup() and endGroup().
// breakGroup() (the caret moved) ends a run; a group that ends with a Typing,
// Backspace or Delete edit goes on with the run that follows it.
class UndoHistory
{
public:
    enum class EditKind { Typing, Backspace, Delete, Other };

    struct Selection
    {
        qsizetype anchor = 0;
        qsizetype caret = 0;
        friend bool operator==(const Selection &, const Selection &) = default;
    };

    struct Edit
    {
        qsizetype position;
        QByteArray text;  // in the store's form
        qsizetype length;  // its UTF-16 units
        bool inserted;
    };

    struct Step
    {
        Selection before;
        std::vector<Edit> edits;  // in the order they were made
    };

    // Edits just made, their text in the store's form and its length in UTF-16
    // units; before: the selection the first edit of a step starts from, which
    // undo gives back. Empty edits are not recorded.
    void recordInsert(qsizetype position, const QByteArray &text, qsizetype length, EditKind kind, Selection before);
    void recordRemove(qsizetype position, const QByteArray &removed, qsizetype length, EditKind kind, Selection before);

    // Groups nest; the outermost pair makes the step.
    void beginGroup();
    void endGroup();
    void breakGroup();

    bool canUndo() const { return !m_steps.empty(); }
    // The last step, taken off the history, to be reverted from its last edit to its first.
    std::optional<Step> takeLastStep();
    void clear();

private:
    Step &stepFor(bool continuesRun, Selection before);
    void continueRun(std::optional<EditKind> kind, qsizetype end);

    std::vector<Step> m_steps;
    // The run the next edit of m_runKind at m_runEnd would continue.
    std::optional<EditKind> m_runKind;
    qsizetype m_runEnd = 0;
    int m_groupDepth = 0;
    bool m_groupHasStep = false;
};
