#pragma once

#include "LineIndex.h"
#include "TextLines.h"

#include <QByteArray>
#include <QStringView>

// Lines in the store's form from UTF-16 text handed over in pieces of any
// size, written straight into the store with the line index built on the way.
// CR LF, CR and LF become '\n'; everything from the first NUL on is dropped;
// a final break ends the last line, except that a final CR LF after other
// text leaves an empty last line. A break or a surrogate pair cut between two
// pieces counts as if it were whole: the lines are those one piece would give.
class Utf16LinesBuilder
{
public:
    // The store starts with room for about this many bytes, and grows beyond.
    explicit Utf16LinesBuilder(qint64 expectedBytes);

    // False once the text has ended at a NUL: the rest is not wanted.
    bool append(QStringView units);
    // The builder is spent afterwards.
    TextLines finish();

private:
    enum class Break { None, Lf, Cr, CrLf };

    void ensureRoom(qint64 bytes);
    void writeRun(const char16_t *p, const char16_t *stop, bool pieceEnds);
    void writePendingHigh(const char16_t *&p, const char16_t *stop);
    void writePendingBreak();
    char *end() { return m_store.data() + m_room + m_size; }

    QByteArray m_store;
    qint64 m_room;
    qint64 m_size = 0;  // bytes of text after the room
    qint64 m_units = 0;
    qint64 m_seen = 0;  // units handed over, NUL and what follows it included
    qsizetype m_breaks = 0;
    LineIndex::Builder m_index;
    Break m_pendingBreak = Break::None;  // not written until more text shows it is not the last
    char16_t m_pendingHigh = 0;         // ended a piece; the next may start with its low half
    bool m_ended = false;
};
