#pragma once

#include "TextBuffer.h"

#include <QByteArray>
#include <QByteArrayView>

// Bytes in a legacy charset to lines in the store's form (TextLoader), a
// piece at a time straight into the store. A code page of one- and two-byte
// characters goes through its table (CodePageTable), in runs of UTF-8;
// any other through ICU's converter, in pieces of
// UTF-16, so that the text never exists whole in UTF-16 and no call comes
// near ICU's limit of 2^30 units. A character cut between two pieces is
// carried across either way.
// Unmapped and malformed bytes become U+FFFD; an unknown charset is read as
// windows-1252, and without that as Latin-1. Never throws for any input.
class LegacyTextDecoder
{
public:
    static constexpr qsizetype DefaultPieceSize = qsizetype(1) << 16;

    enum class Input {
        Kept,
        // Pages of the input already converted go back to the system on the
        // way (their contents are lost), so that input and text do not both
        // take their whole size at once.
        Released,
    };

    // A piece is at most pieceSize bytes of input and pieceSize units of
    // output (through a table, a run is at most pieceSize bytes of input).
    explicit LegacyTextDecoder(QByteArray icuName, qsizetype pieceSize = DefaultPieceSize);

    TextBuffer decode(QByteArrayView bytes, Input input = Input::Kept) const;
    // The bytes `buffer` holds from `from` on, a file's, whose first `room`
    // bytes are room for edits; `buffer` is empty afterwards. A code page
    // that has a table is converted where it lies, without a second buffer.
    TextBuffer decode(QByteArray &&buffer, qsizetype room, qsizetype from) const;

private:
    QByteArray m_icuName;
    qsizetype m_pieceSize;
};
