#include "LinesFile.h"

#include "DefaultEncoding.h"
#include "MemoLines.h"
#include "TextDecoding.h"
#include "TextFileIo.h"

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
    qsizetype units = 0;
    Lines.ForEachPiece([&](QStringView piece) { units += piece.size(); });
    Utf8BomEncoder encoder(units);
    Lines.ForEachPiece([&](QStringView piece) { encoder.append(piece); });
    WriteTextFile(FileName, encoder.take());
}
