#pragma once

#include "FreshMemory.h"
#include "LineIndex.h"
#include "ScanImplementation.h"
#include "TextBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

// Turns the text of a file into the store's form with its line index, in one
// pass and straight into the store: from UTF-8 bytes, from UTF-16 text handed
// over in pieces of any size, or from a decoder that writes runs of UTF-8 itself. Lines end at CR LF, CR or LF and become
// '\n'; everything from the first NUL on is dropped; a final break ends the
// last line, except that a final CR LF after other text leaves an empty last
// line. What it gives becomes a document's store without a copy. Never throws
// for any input.
class TextLoader
{
public:
    // Each ill-formed sequence becomes U+FFFD, as ICU and browsers count them.
    static TextBuffer fromUtf8(QByteArrayView bytes, ScanImplementation implementation = ScanImplementation::Best);
    // The same for the bytes buffer[from, size), converted where they lie so
    // that a file's bytes become the text without a second copy: the text
    // starts at textStart (at most from), and the bytes before it become room
    // for edits. `buffer` is empty afterwards.
    static TextBuffer fromUtf8InPlace(QByteArray &&buffer, qsizetype textStart, qsizetype from,
                                      ScanImplementation implementation = ScanImplementation::Best);
    // Whether the bytes are UTF-8 without a flaw.
    static bool isValidUtf8(QByteArrayView bytes, ScanImplementation implementation = ScanImplementation::Best);

    // A loader of UTF-16 text whose store starts with room for about this
    // many bytes, and grows beyond.
    explicit TextLoader(qint64 expectedBytes);
    // A loader that writes the text in `buffer` itself, from textStart on,
    // over the input that lies further on in it as that input is read: a
    // file's bytes become its text without a second buffer. Before each
    // piece, roomBefore() makes room for it. The buffer's bytes before
    // textStart become room for edits. Bytes shared with another owner are
    // left as they are, and the text gets a store of its own.
    TextLoader(QByteArray &&buffer, qsizetype textStart);

    // For a loader over its input: room for `bytes` more bytes of text before
    // the input still to be read, which starts at offset `unread` of the
    // buffer. Where the text would catch up with it, that input moves further
    // on into a grown buffer. Returns where it starts now.
    qsizetype roomBefore(qsizetype unread, qint64 bytes);
    // The input's buffer, valid until the next roomBefore().
    char *input() { return m_inPlace ? m_store.data() : m_input.data(); }

    // For a decoder that writes the text itself, a run at a time between the
    // input's line breaks: the end of the text, with room for `bytes` more
    // bytes (made by roomBefore() for a loader over its input).
    char *runStart(qint64 bytes);
    // The run written at runStart(): `bytes` bytes of well-formed UTF-8 that
    // hold `units` UTF-16 units and no CR or NUL, at most RunBytes; its
    // `breaks` LFs are line breaks, none of them the text's last.
    void runWritten(qint64 bytes, qint64 units, qint64 breaks = 0);
    static constexpr qint64 RunBytes = LineIndex::BlockSizes().built / 2;
    // A line break of the input, a CR LF or a CR or LF alone.
    void lineBreak(bool crLf);
    // A NUL of the input: the text ends there.
    void nul();

    // A break or a surrogate pair cut between two pieces counts as if it were
    // whole: the lines are those one piece would give. False once the text has
    // ended at a NUL: the rest is not wanted.
    bool appendUtf16(QStringView units);
    // The loader is spent afterwards.
    TextBuffer finish();

private:
    enum class Break { None, Lf, Cr, CrLf };

    // Room for `bytes` more bytes of text, their pages brought in.
    void ensureRoom(qint64 bytes);
    void grow(qint64 needed);
    void writeRun(const char16_t *p, const char16_t *stop, bool pieceEnds);
    const char16_t *writeLines(const char16_t *p, const char16_t *end);
    void writePendingHigh(const char16_t *&p, const char16_t *stop);
    void writePendingBreak();
    char *end() { return m_store.data() + m_room + m_size; }

    QByteArray m_store;
    QByteArray m_input;  // the input, where the text cannot be written over it
    bool m_inPlace = false;
    qint64 m_inputEnd = 0;  // in the store, for a loader over its input
    std::optional<FreshMemory> m_fresh;  // the part of the store not written yet
    qint64 m_room;
    qint64 m_size = 0;  // bytes of text after the room
    qint64 m_units = 0;
    qint64 m_seen = 0;  // units handed over, NUL and what follows it included
    LineIndex::Builder m_index;
    Break m_pendingBreak = Break::None;  // not written until more text shows it is not the last
    char16_t m_pendingHigh = 0;         // ended a piece; the next may start with its low half
    bool m_ended = false;
};
