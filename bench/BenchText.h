// The benchmarks' input text: lines of Japanese and ASCII words from a
// fixed-seed generator, and the files made of them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unicode/ucnv.h>

#include <cstdint>
#include <cstdio>

namespace bench {

constexpr qint64 MiB = qint64(1) << 20;

// An xorshift generator with a final multiplication; the same start state gives the same sequence.
// The state must not be zero, because shifts and XORs of zero stay zero and every number would
// then be 0.
struct Random
{
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // Gives 0 to n - 1; n must be above zero, since it is the divisor.
    int below(int n) { return int(next() % std::uint64_t(n)); }
};

// Every Japanese word is in CP932, so the same text serves both encodings.
inline const char16_t *const japaneseWords[] = {
    u"日本語", u"文字", u"編集", u"ファイル", u"保存", u"読み込み", u"テキスト", u"行",
    u"表示", u"検索", u"置換", u"設定", u"東京", u"速度", u"記憶", u"ひらがな",
    u"カタカナ", u"漢字", u"試験", u"計測", u"結果", u"画面", u"書式", u"印刷",
    u"元に戻す", u"切り取り", u"貼り付け", u"選択", u"終了", u"です。", u"ます、", u"の",
};
inline const char16_t *const asciiWords[] = {
    u"the", u"quick", u"brown", u"fox", u"jumps", u"over", u"lazy", u"dog",
    u"file", u"text", u"line", u"load", u"save", u"editor", u"data", u"buffer",
    u"1234", u"2024", u"value", u"(x)", u"a+b", u"OK.", u"path/to", u"Qt",
};

// Lines of 40 to 80 characters (60 on average), each ending in CR LF.
inline QString generateLines(Random &random, int lineCount)
{
    QString text;
    text.reserve(lineCount * 64);
    for (int i = 0; i < lineCount; ++i) {
        const qsizetype start = text.size();
        // The target is 40 to 80. The loop stops once the line has reached it, so the last word
        // can run past: at 39 characters of 40, a space and "file" make 44.
        const int target = 40 + random.below(41);
        while (text.size() - start < target) {
            if (text.size() > start)
                text += u' ';
            if (random.below(2) == 0)
                text += QStringView(japaneseWords[random.below(std::size(japaneseWords))]);
            else
                text += QStringView(asciiWords[random.below(std::size(asciiWords))]);
        }
        text += u"\r\n";
    }
    return text;
}

inline QByteArray encodeCp932(const QString &text)
{
    UErrorCode error = U_ZERO_ERROR;
    UConverter *converter = ucnv_open("windows-932", &error);
    // CP932 needs at most two bytes for a UTF-16 unit; the rest is room for the terminator.
    QByteArray bytes(text.size() * 2 + 16, Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter, bytes.data(), int32_t(bytes.size()),
                                           reinterpret_cast<const UChar *>(text.utf16()),
                                           int32_t(text.size()), &error);
    ucnv_close(converter);
    // ICU calls do nothing once error holds a failure, so this one check also covers a converter
    // that could not be opened.
    if (U_FAILURE(error))
        qFatal("CP932 encoding failed: %s", u_errorName(error));
    bytes.truncate(length);
    return bytes;
}

// Written under a temporary name and renamed, so a broken run leaves no short file.
inline void generateIfMissing(const QString &path, qint64 size, bool cp932)
{
    // A missing file has size 0 here, so it is generated like one that is too short.
    if (QFileInfo(path).size() >= size)
        return;
    std::fprintf(stderr, "generating %s\n", qPrintable(path));
    const QString partial = path + QStringLiteral(".part");
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(partial));
    if (!cp932)
        out.write("\xEF\xBB\xBF", 3);
    // The seed is fixed, so the same size and encoding give the same bytes in every run.
    Random random{0x5EED0F7E57F11E5ULL};
    while (out.size() < size) {
        const QString text = generateLines(random, 64);
        out.write(cp932 ? encodeCp932(text) : text.toUtf8());
    }
    out.close();
    // QFile::rename does not replace an existing file, so an old one that is too short has to go
    // first.
    QFile::remove(path);
    if (!QFile::rename(partial, path))
        qFatal("cannot rename %s", qPrintable(partial));
}

}  // namespace bench
