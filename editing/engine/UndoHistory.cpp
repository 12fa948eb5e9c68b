/*
 * Merges edits into steps as they are recorded. recordInsert() and recordRemove() decide whether
 * an edit carries on the current run, get its step from stepFor(), join it to that step's last
 * edit where the two touch, and leave with continueRun() what the next edit is measured against.
 */
#include "UndoHistory.h"

void UndoHistory::recordInsert(qsizetype position, const QByteArray &text, qsizetype length, EditKind kind,
                               Selection before)
{
    if (length == 0)
        return;
    const bool continuesRun = kind == EditKind::Typing && m_runKind == EditKind::Typing && position == m_runEnd;
    Step &step = stepFor(continuesRun, before);
    Edit *last = step.edits.empty() ? nullptr : &step.edits.back();
    // Positions and lengths count UTF-16 units, not the bytes of `text`: "a" inserted at 5 and
    // then "b" at 6 become one edit at 5 of length 2.
    if (last && last->inserted && last->position + last->length == position) {
        last->text += text;
        last->length += length;
    } else {
        step.edits.push_back({position, text, length, true});
    }
    continueRun(kind == EditKind::Typing ? std::optional(kind) : std::nullopt, position + length);
}

void UndoHistory::recordRemove(qsizetype position, const QByteArray &removed, qsizetype length, EditKind kind,
                               Selection before)
{
    if (length == 0)
        return;
    const qsizetype count = length;
    const bool continuesRun = m_runKind == kind
        && ((kind == EditKind::Backspace && position + count == m_runEnd)
            || (kind == EditKind::Delete && position == m_runEnd));
    Step &step = stepFor(continuesRun, before);
    Edit *last = step.edits.empty() ? nullptr : &step.edits.back();
    // Text that ends where the last removal starts stood in front of it, so it is prepended:
    // backspacing the unit at 7 and then the one at 6 leaves one edit at 6 of length 2.
    if (last && !last->inserted && position + count == last->position) {
        last->text.prepend(removed);
        last->length += count;
        last->position = position;
    } else if (last && !last->inserted && position == last->position) {
        last->text += removed;
        last->length += count;
    } else {
        step.edits.push_back({position, removed, count, false});
    }
    continueRun(kind == EditKind::Backspace || kind == EditKind::Delete ? std::optional(kind) : std::nullopt, position);
}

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
    m_runKind.reset();
}

std::optional<UndoHistory::Step> UndoHistory::takeLastStep()
{
    // With the run left in place, the next edit could join an older step, or stepFor() could take
    // the back of an empty list.
    m_runKind.reset();
    m_groupHasStep = false;
    if (m_steps.empty())
        return std::nullopt;
    Step step = std::move(m_steps.back());
    m_steps.pop_back();
    return step;
}

void UndoHistory::clear()
{
    m_steps.clear();
    m_runKind.reset();
    m_groupHasStep = false;
}

UndoHistory::Step &UndoHistory::stepFor(bool continuesRun, Selection before)
{
    if (m_groupDepth > 0) {
        // The group's first edit makes the step, so an empty group leaves none.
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
