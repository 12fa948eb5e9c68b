#include "LinesFile.h"

#include "DefaultEncoding.h"
#include "MemoLines.h"
#include "TextDecoding.h"
#include "TextFileIo.h"
#include "TextFileWriter.h"

TextLines ReadLinesFromFile(const QString &FileName)
{
    return DecodeText(ReadTextFile(FileName), DefaultEncoding::fromEnvironment());
}

void AssignLines(MemoLines &Lines, TextLines &&text)
{
    Lines.BeginUpdate();
    Lines.SetText(std::move(text.text));
    Lines.EndUpdate();
}

void LoadFromFile(MemoLines &Lines, const QString &FileName)
{
    AssignLines(Lines, ReadLinesFromFile(FileName));
}

void SaveToFile(const MemoLines &Lines, const QString &FileName, TextEncoding Encoding)
{
    Q_ASSERT(Encoding == TextEncoding::Utf8);
    // Encoded and written a block at a time: a big text never exists twice in memory.
    constexpr qsizetype blockUnits = qsizetype(1) << 20;
    TextFileWriter writer(FileName);
    Utf8BomEncoder encoder(blockUnits);
    Lines.ForEachPiece([&](QStringView piece) {
        for (qsizetype from = 0; from < piece.size(); from += blockUnits) {
            encoder.append(piece.mid(from, blockUnits));
            writer.write(encoder.drain());
        }
    });
    writer.write(encoder.finish());
    writer.commit();
}
