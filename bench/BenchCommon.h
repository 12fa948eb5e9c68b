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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <QTest>

#include "BenchText.h"
#include "LinesFile.h"
#include "Memo.h"

namespace bench {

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

// Loads the file into the shown memo; the ns until it is painted.
inline qint64 loadShown(TimedMemo &memo, const QString &path)
{
    return nsUntilPainted(memo, [&] { LoadFromFile(memo.Lines(), path); });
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
