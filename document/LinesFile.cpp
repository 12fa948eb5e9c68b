/*
 * Moves text between a file and the lines. Loading reads and decodes the whole file into a
 * TextBuffer before the lines are touched. Saving passes the lines chunk by chunk through an
 * encoder to a writer, and commits last.
 */
#include "LinesFile.h"

#include "DefaultEncoding.h"
#include "MemoLines.h"
#include "TextDecoding.h"
#include "TextFileIo.h"
#include "TextFileWriter.h"
#include "Utf8CrLfEncoder.h"

TextBuffer readLinesFromFile(const QString &FileName)
{
    // The room becomes the gap, at the start where the caret starts: the first key moves no text.
    FileContents contents = readTextFile(FileName, &TextBuffer::roomFor);
    return decodeOwnedText(std::move(contents.bytes), contents.start, DefaultEncoding::fromEnvironment());
}

void assignLines(MemoLines &Lines, TextBuffer &&text)
{
    // Lives until the function returns, so setText() runs inside the bracket.
    const MemoLines::Update update(Lines);
    Lines.setText(std::move(text));
}

void LoadFromFile(MemoLines &Lines, const QString &FileName, const std::function<void()> &beforeReplacing)
{
    TextBuffer text = readLinesFromFile(FileName);
    if (beforeReplacing)
        beforeReplacing();
    assignLines(Lines, std::move(text));
}

void SaveToFile(const MemoLines &Lines, const QString &FileName, TextEncoding Encoding)
{
    Q_ASSERT(Encoding == TextEncoding::Utf8);
    TextFileWriter writer(FileName);
    Utf8CrLfEncoder encoder([&writer](QByteArrayView bytes) { writer.write(bytes); });
    Lines.forEachChunk([&encoder](QByteArrayView chunk) { encoder.append(chunk); });
    // Must come before commit(), so that bytes the encoder passes on here still reach the writer;
    // an exception up to this point skips the commit.
    encoder.finish();
    writer.commit();
}
