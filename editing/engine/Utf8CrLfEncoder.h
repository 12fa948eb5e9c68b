#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// What Save As writes for a text in the store's form (StoreUtf8.h): EF BB BF,
// then the text in UTF-8 with each '\n' as CR LF; the clipboard takes the same
// without the mark. The two halves of a surrogate pair kept apart become the
// pair's one character; an unpaired surrogate becomes U+FFFD. The text comes
// in chunks that hold whole sequences, such as a TextBuffer's; the bytes go to
// `sink` a block at a time, so that a big text never exists twice.
class Utf8CrLfEncoder
{
public:
    using Sink = std::function<void(QByteArrayView)>;

    enum class Mark { Written, Omitted };

    static constexpr qsizetype DefaultBlockBytes = qsizetype(1) << 20;

    explicit Utf8CrLfEncoder(Sink sink, qsizetype blockBytes = DefaultBlockBytes, Mark mark = Mark::Written);

    void append(QByteArrayView storeBytes);
    // The last bytes; the encoder is spent afterwards.
    void finish();

private:
    void encodeBlock(QByteArrayView block);

    Sink m_sink;
    qsizetype m_blockBytes;
    QByteArray m_buffer;
    bool m_markWritten = false;
    // A high surrogate at the end of a chunk, waiting to see what the next one starts with.
    QByteArray m_pendingHigh;
};
