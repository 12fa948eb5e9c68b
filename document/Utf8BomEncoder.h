#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <functional>

// EF BB BF, then a text handed over in pieces (such as the two halves of a gap
// buffer) in UTF-8 with each '\n' as CR LF, passed on a block at a time so that
// a big text never exists twice. A surrogate pair may be split between pieces;
// an unpaired surrogate is written as U+FFFD.
class Utf8BomEncoder
{
public:
    using Sink = std::function<void(QByteArrayView)>;

    static constexpr qsizetype DefaultBlockUnits = qsizetype(1) << 20;

    // `sink` gets the encoded bytes of at most blockUnits UTF-16 units at a time.
    explicit Utf8BomEncoder(Sink sink, qsizetype blockUnits = DefaultBlockUnits);

    void append(QStringView textWithLf);
    // The last bytes; the encoder is spent afterwards.
    void finish();

private:
    void encodeBlock(QStringView block);

    Sink m_sink;
    qsizetype m_blockUnits;
    QByteArray m_buffer;
    bool m_markWritten = false;
    char16_t m_pendingHigh = 0;
};
