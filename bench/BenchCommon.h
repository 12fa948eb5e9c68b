// Shared by the benchmark programs: the generated input files, the memory
// figures of /proc/self/status, a text area that counts its paints and the
// parent's way of running a child and reading its figures.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <QTest>

#include "LinesFile.h"
#include "Memo.h"

namespace bench {

constexpr qint64 MiB = qint64(1) << 20;

// A field of /proc/self/status in kB: VmHWM is this process's own peak,
// unlike ru_maxrss, which can carry the pre-exec image of the parent.
inline qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// ---- input files ----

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
    QByteArray bytes(text.size() * 2 + 16, Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter, bytes.data(), int32_t(bytes.size()),
                                           reinterpret_cast<const UChar *>(text.utf16()),
                                           int32_t(text.size()), &error);
    ucnv_close(converter);
    if (U_FAILURE(error))
        qFatal("CP932 encoding failed: %s", u_errorName(error));
    bytes.truncate(length);
    return bytes;
}

// Written under a temporary name and renamed, so a broken run leaves no short file.
inline void generateIfMissing(const QString &path, qint64 size, bool cp932)
{
    if (QFileInfo(path).size() >= size)
        return;
    std::fprintf(stderr, "generating %s\n", qPrintable(path));
    const QString partial = path + QStringLiteral(".part");
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(partial));
    if (!cp932)
        out.write("\xEF\xBB\xBF", 3);
    Random random{0x5EED0F7E57F11E5ULL};
    while (out.size() < size) {
        const QString text = generateLines(random, 64);
        out.write(cp932 ? encodeCp932(text) : text.toUtf8());
    }
    out.close();
    QFile::remove(path);
    if (!QFile::rename(partial, path))
        qFatal("cannot rename %s", qPrintable(partial));
}

// ---- the text area ----

class TimedMemo : public Memo
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        Memo::paintEvent(event);
        ++paints;
    }
};

inline void waitForPaint(TimedMemo &memo, int paintsBefore)
{
    QElapsedTimer deadline;
    deadline.start();
    while (memo.paints == paintsBefore) {
        QCoreApplication::processEvents();
        if (deadline.elapsed() > 600000)
            qFatal("the text area was never painted");
    }
}

template<typename Action>
qint64 nsUntilPainted(TimedMemo &memo, Action &&action)
{
    const int paintsBefore = memo.paints;
    QElapsedTimer timer;
    timer.start();
    action();
    waitForPaint(memo, paintsBefore);
    return timer.nsecsElapsed();
}

inline void placeCaret(TimedMemo &memo, qsizetype position)
{
    nsUntilPainted(memo, [&] { memo.setSelStart(int(position)); });
}

// Press and release, through the application as a real key would come.
inline qint64 typeKey(TimedMemo &memo, char key = 'a')
{
    return nsUntilPainted(memo, [&] { QTest::keyClick(&memo, key); });
}

inline void showFocused(TimedMemo &memo)
{
    memo.resize(800, 600);
    memo.show();
    memo.activateWindow();
    memo.setFocus();
    waitForPaint(memo, 0);
    QCoreApplication::processEvents();
    if (!memo.hasFocus())
        std::fprintf(stderr, "warning: the text area has no focus, so no caret is drawn\n");
}

// The text's length in positions (a line break counting one), from the text area's own API.
inline qsizetype positions(const TimedMemo &memo)
{
    return memo.textLength() - std::max(0, memo.Lines().count() - 1);
}

inline void loadShown(TimedMemo &memo, const QString &path)
{
    nsUntilPainted(memo, [&] { LoadFromFile(memo.Lines(), path); });
}

// ---- parent ----

using Figures = QMap<QString, double>;

// A child prints its figures as key=value pairs separated by spaces.
inline Figures parseFigures(const QByteArray &output)
{
    Figures figures;
    for (const QByteArray &pair : output.simplified().split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            figures.insert(QString::fromLatin1(pair.first(equals)), pair.mid(equals + 1).toDouble());
    }
    return figures;
}

inline Figures runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qFatal("child failed: %s", qPrintable(arguments.join(u' ')));
    return parseFigures(child.readAllStandardOutput());
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
