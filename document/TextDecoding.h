#pragma once

#include "DefaultEncoding.h"
#include "TextLines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <QStringView>

#include <concepts>
#include <utility>

// Bytes of a text file to lines. A byte-order mark (UTF-8, UTF-16LE, UTF-16BE)
// picks the encoding, otherwise `fallback` does. Invalid UTF-8 after a UTF-8 mark
// gives no lines. Lines end at CR LF, CR or LF; everything from the first NUL on
// is dropped. Never throws for any input.
TextLines DecodeText(QByteArrayView bytes, const DefaultEncoding &fallback);

// The same, taking the bytes: they are freed as soon as they are no longer
// needed (after a UTF-8 mark even while decoding), so that a big file is not
// held twice. `bytes` is empty afterwards.
TextLines DecodeOwnedText(QByteArray &&bytes, const DefaultEncoding &fallback);

// DecodeText(ReadTextFile(name), ...) picks this one. Only an rvalue QByteArray
// matches, so that string literals still go to the view.
template<typename Bytes>
    requires std::same_as<Bytes, QByteArray>
TextLines DecodeText(Bytes &&bytes, const DefaultEncoding &fallback)
{
    return DecodeOwnedText(std::move(bytes), fallback);
}

// EF BB BF, then a text handed over in pieces (such as the two halves of a gap
// buffer) in UTF-8, with each '\n' as CR LF. A surrogate pair may be split
// between pieces; an unpaired surrogate is written as U+FFFD.
class Utf8BomEncoder
{
public:
    // unitCount: the UTF-16 units that will be appended in all, so that the
    // buffer is allocated once (appending more still works).
    explicit Utf8BomEncoder(qsizetype unitCount = 0);

    void append(QStringView textWithLf);
    // The bytes. Once only: the encoder is spent afterwards.
    QByteArray take();

    // For writing in blocks: the bytes encoded since the last drain (valid until
    // the next append), then the encoder starts over in the same buffer. A high
    // surrogate at the end waits for the next piece.
    QByteArrayView drain();
    // The last bytes after the final append; the encoder is spent afterwards.
    QByteArrayView finish();

private:
    void reserve(qsizetype unitCount);

    QByteArray m_bytes;  // allocated for the worst case, cut to size by take()
    qsizetype m_size = 0;
    char16_t m_pendingHigh = 0;
};

// EF BB BF, then the lines in UTF-8 joined by CR LF, nothing after the last one.
// An unpaired surrogate is written as U+FFFD.
QByteArray EncodeUtf8WithBom(const QStringList &lines);
QByteArray EncodeUtf8WithBom(const TextLines &lines);
