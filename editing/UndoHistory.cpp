/*
 * Applies edits to a TextBuffer and records them in steps that undo() plays back. An insert or
 * removal picks its step through stepFor(), changes the buffer, then merges into the step's last
 * edit or adds a new one. Edits share a step either as a run, where they are of one kind and
 * adjoin, or as a group opened by beginGroup(). Recorded positions fit the text only as these
 * methods left it, so a change made directly to the buffer must be followed by clear().
 */
#include "UndoHistory.h"

#include "TextBuffer.h"

#include <algorithm>

void UndoHistory::insert(TextBuffer &buffer, qsizetype position, QStringView text, EditKind kind, Selection before)
{
    position = std::clamp<qsizetype>(position, 0, buffer.length());
    if (text.isEmpty())
        return;
    const QString inserted = text.toString();
    // Text typed at 5 with length 2 ends the run at 7; more typing at 7 joins it, while typing at
    // 3 opens a new step.
    const bool continuesRun = kind == EditKind::Typing && m_runKind == EditKind::Typing && position == m_runEnd;
    Step &step = stepFor(continuesRun, before);
    buffer.insert(position, inserted);

    Edit *last = step.edits.empty() ? nullptr : &step.edits.back();
    // "ab" at 5 followed by "c" at 7 is stored as "abc" at 5, since 5 + 2 = 7.
    if (last && last->inserted && last->position + last->text.size() == position)
        last->text += inserted;
    else
        step.edits.push_back({position, inserted, true});
    continueRun(kind == EditKind::Typing ? std::optional(kind) : std::nullopt, position + inserted.size());
}

void UndoHistory::remove(TextBuffer &buffer, qsizetype position, qsizetype count, EditKind kind, Selection before)
{
    position = std::clamp<qsizetype>(position, 0, buffer.length());
    count = std::clamp<qsizetype>(count, 0, buffer.length() - position);
    if (count == 0)
        return;
    // Backspace removes the text ending at the last removal's position, while Delete removes again
    // at that same position.
    const bool continuesRun = m_runKind == kind
        && ((kind == EditKind::Backspace && position + count == m_runEnd)
            || (kind == EditKind::Delete && position == m_runEnd));
    Step &step = stepFor(continuesRun, before);
    // The text must be read before the buffer drops it, or undo would have nothing to put back.
    const QString removed = buffer.text(position, count);
    buffer.remove(position, count);

    Edit *last = step.edits.empty() ? nullptr : &step.edits.back();
    // In "abcd", removing c at 2 and then b at 1 prepends, giving "bc" at 1. Removing b and then
    // c, both at 1, appends and gives the same record.
    if (last && !last->inserted && position + count == last->position) {
        last->text.prepend(removed);
        last->position = position;
    } else if (last && !last->inserted && position == last->position) {
        last->text += removed;
    } else {
        step.edits.push_back({position, removed, false});
    }
    continueRun(kind == EditKind::Backspace || kind == EditKind::Delete ? std::optional(kind) : std::nullopt, position);
}

// Groups nest, and the outermost one decides the step. A group without edits leaves no step
// behind.
void UndoHistory::beginGroup()
{
    if (m_groupDepth++ == 0)
        m_groupHasStep = false;
}

void UndoHistory::endGroup()
{
    if (m_groupDepth > 0 && --m_groupDepth == 0)
        m_groupHasStep = false;
}

void UndoHistory::breakGroup()
{
    // An open group is not ended: its later edits still go to the group's step.
    m_runKind.reset();
}

std::optional<UndoHistory::Selection> UndoHistory::undo(TextBuffer &buffer)
{
    m_runKind.reset();
    // If a group is still open, its next edit must start a new step, as the one it was using may
    // be popped here.
    m_groupHasStep = false;
    if (m_steps.empty())
        return std::nullopt;
    const Step step = std::move(m_steps.back());
    m_steps.pop_back();
    // Later edits were recorded against text that earlier ones had already changed, so they are
    // reversed last to first.
    for (auto edit = step.edits.rbegin(); edit != step.edits.rend(); ++edit) {
        if (edit->inserted)
            buffer.remove(edit->position, edit->text.size());
        else
            buffer.insert(edit->position, edit->text);
    }
    return step.before;
}

void UndoHistory::clear()
{
    m_steps.clear();
    m_runKind.reset();
    m_groupHasStep = false;
}

// A group takes precedence over a run. The selection is stored only when a step opens, so undoing
// a run restores the selection from before its first edit. Reusing the last step needs a non-empty
// list, which is why undo() and clear() reset the run.
UndoHistory::Step &UndoHistory::stepFor(bool continuesRun, Selection before)
{
    if (m_groupDepth > 0) {
        if (!m_groupHasStep)
            m_steps.push_back({before, {}});
        m_groupHasStep = true;
    } else if (!continuesRun) {
        m_steps.push_back({before, {}});
    }
    return m_steps.back();
}

void UndoHistory::continueRun(std::optional<EditKind> kind, qsizetype end)
{
    m_runKind = kind;
    m_runEnd = end;
}
