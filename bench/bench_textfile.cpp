// Loading text files into, and saving them from, the real text area.
// Without arguments: generates the input files once, then runs every case in
// fresh child processes (this program with --child) and prints one table.

#include <QApplication>
#include <QDir>

#include "BenchCommon.h"
#include "LinesFile.h"
#include "TextDecoding.h"
#include "TextFileIo.h"
#include "TextBuffer.h"
#include "TextLoader.h"

namespace {

using namespace bench;

enum class Encoding { Utf8, Cp932, Utf16 };

// One row of the table. The size also decides in runParent which of the two run counts applies.
struct Case
{
    const char *name;
    const char *file;
    qint64 size;
    Encoding encoding;
};

// The version suffix makes a changed generator produce new files.
const Case cases[] = {
    {"UTF-8 BOM 1 MB", "utf8bom-1mb-v2.txt", 1 * MiB, Encoding::Utf8},
    {"UTF-8 BOM 10 MB", "utf8bom-10mb-v2.txt", 10 * MiB, Encoding::Utf8},
    {"UTF-8 BOM 100 MB", "utf8bom-100mb-v2.txt", 100 * MiB, Encoding::Utf8},
    {"CP932 10 MB", "cp932-10mb-v2.txt", 10 * MiB, Encoding::Cp932},
    {"UTF-16LE 10 MB", "utf16le-10mb-v2.txt", 10 * MiB, Encoding::Utf16},
};
// Only with --1gb: generated on first use, 1 GB on disk.
const Case gigabyteCase = {"UTF-8 BOM 1 GB", "utf8bom-1gb-v2.txt", 1024 * MiB, Encoding::Utf8};

// These names travel on the child's command line and are matched again in main, where anything
// other than cp932 and utf16 is taken as UTF-8. A new encoding needs both places.
const char *encodingName(Encoding encoding)
{
    return encoding == Encoding::Cp932 ? "cp932" : encoding == Encoding::Utf16 ? "utf16" : "utf8";
}

// ---- child: the floor ----

// Read and check the file, with nothing else: for UTF-8 whether it is valid
// and how many lines it has; for CP932 and UTF-16 the decoding to UTF-16 and
// where the lines start.
int runFloor(const QString &path, Encoding encoding)
{
    // Started before the read, so the floor includes getting the file from disk or from the
    // system's cache.
    QElapsedTimer timer;
    timer.start();
    // The editor's own reader: the floor gets the same way of reading.
    FileContents contents = readWholeFile(path, MaxTextFileSize);
    // A failed child prints no figures and returns 1; the same goes for invalid UTF-8 and for a
    // failed conversion below.
    if (contents.error != 0)
        return 1;
    // Moved rather than copied, so that this is the one holder of the raw bytes and clearing it
    // further down really frees them.
    QByteArray bytes = std::move(contents.bytes);
    if (encoding == Encoding::Utf8) {
        QByteArrayView view(bytes);
        if (view.startsWith("\xEF\xBB\xBF"))
            view = view.sliced(3);
        if (!TextLoader::isValidUtf8(view))
            return 1;
        // Counts line feeds plus one: "a\nb\n" gives 3 and an empty file gives 1. Nothing is
        // stored, so the UTF-8 floor holds little beyond the file's own bytes.
        qsizetype lines = 1;
        for (qsizetype i = view.indexOf('\n'); i >= 0; i = view.indexOf('\n', i + 1))
            ++lines;
        const qint64 ns = timer.nsecsElapsed();
        // VmHWM is the highest resident size the process has had, which is why each measurement
        // needs a process of its own.
        std::printf("floor_ns=%lld floor_peak_kb=%lld lines=%lld\n", (long long)ns, (long long)statusKb("VmHWM"),
                    (long long)lines);
        return 0;
    }
    QString text;
    if (encoding == Encoding::Cp932) {
        // One check after ucnv_close covers both steps: if ucnv_open fails, ucnv_toUChars returns
        // at once on the error already set, and closing a null converter does nothing.
        UErrorCode error = U_ZERO_ERROR;
        UConverter *converter = ucnv_open("windows-932", &error);
        // The extra unit leaves room for the terminating null that ICU writes. Uninitialized
        // avoids filling the whole buffer with zeros within the measured time.
        text = QString(bytes.size() + 1, Qt::Uninitialized);  // one unit per byte at most
        const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()),
                                             int32_t(text.size()), bytes.constData(),
                                             int32_t(bytes.size()), &error);
        ucnv_close(converter);
        if (U_FAILURE(error))
            return 1;
        // Cuts the buffer to what was written: five two-byte characters take 10 bytes, get a
        // buffer of 11 units and end as 5.
        text.truncate(length);
    } else {
        // Skips the two bytes of the mark and copies the rest as it lies, which needs a
        // little-endian host. A file of 10 bytes gives 4 units.
        text = QString(reinterpret_cast<const QChar *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    }
    // Frees the raw bytes before the line index grows, so the two do not add up in the peak.
    bytes = QByteArray();

    // The first line starts at 0 whatever follows, so an empty text still has one line.
    std::vector<qsizetype> lineStarts{0};
    const char16_t *const begin = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = begin[i];
        // A carriage return counts by itself only if no line feed follows, so CR LF makes one
        // break, noted at its line feed. "a\r\nb\rc" gives the starts 0, 3 and 5. Testing for the
        // last position first keeps the look ahead inside the text.
        if (c == u'\n' || (c == u'\r' && (i + 1 == size || begin[i + 1] != u'\n')))
            lineStarts.push_back(i + 1);
    }
    const qint64 ns = timer.nsecsElapsed();

    std::printf("floor_ns=%lld floor_peak_kb=%lld lines=%zu\n", (long long)ns,
                (long long)statusKb("VmHWM"), lineStarts.size());
    return 0;
}

// ---- child: the text area ----

struct LoadTimes
{
    // Three spans that follow each other without a gap, so runParent can add them up to the full
    // time from the start of reading to the first paint.
    qint64 readNs = 0;
    qint64 fillNs = 0;
    qint64 paintNs = 0;
};

// The steps of LoadFromFile one by one, then the first paint. Not inlined, so a
// profiler can collect this function alone (callgrind --toggle-collect).
Q_NEVER_INLINE LoadTimes loadUntilPainted(TimedMemo &memo, const QString &path)
{
    LoadTimes times;
    // Taken before the text changes, as the count that waitForPaint gets to tell a new paint from
    // the earlier ones.
    const int paintsBefore = memo.paints;
    QElapsedTimer timer;
    timer.start();
    {
        // The inner block ends the buffer's life before the next reading of the timer, so
        // destroying what is left of it counts as filling and not as painting.
        TextBuffer lines = readLinesFromFile(path);
        times.readNs = timer.nsecsElapsed();
        assignLines(memo.Lines(), std::move(lines));
    }
    // The timer is never restarted; each span is the elapsed time less the earlier spans. Readings
    // of 30, 50 and 65 ms give 30 to read, 20 to fill and 15 to paint.
    times.fillNs = timer.nsecsElapsed() - times.readNs;
    waitForPaint(memo, paintsBefore);
    times.paintNs = timer.nsecsElapsed() - times.readNs - times.fillNs;
    return times;
}

int runLoad(int argc, char **argv, const QString &path, const QString &savePath)
{
    QApplication app(argc, argv);
    TimedMemo memo;
    // The empty area is shown and painted once before anything is measured, so that creating the
    // window and its first paint fall into the base memory and not into the load times.
    memo.resize(800, 600);
    memo.show();
    waitForPaint(memo, 0);
    const qint64 baseKb = statusKb("VmRSS");

    LoadTimes times;
    try {
        times = loadUntilPainted(memo, path);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // Read before saving, so whatever memory the save needs does not raise the peak reported for
    // loading.
    const qint64 peakKb = statusKb("VmHWM");
    const qint64 rssKb = statusKb("VmRSS");
    const qint64 indexBytes = memo.document().buffer().indexBytes();

    // Stays -1 when no save path was given, which tells a skipped save from a very quick one.
    qint64 saveNs = -1;
    qint64 savedBytes = -1;
    if (!savePath.isEmpty()) {
        QElapsedTimer timer;
        timer.start();
        try {
            // Saved as UTF-8 whatever the input was, so the size can be compared with the source
            // only in the UTF-8 cases.
            SaveToFile(memo.Lines(), savePath, TextEncoding::Utf8);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        // The clock stops before the size is looked up and the file removed. The size has to be
        // read first, as the removal follows directly.
        saveNs = timer.nsecsElapsed();
        savedBytes = QFileInfo(savePath).size();
        QFile::remove(savePath);
    }

    std::printf("read_ns=%lld fill_ns=%lld paint_ns=%lld peak_kb=%lld rss_kb=%lld base_kb=%lld index_bytes=%lld "
                "save_ns=%lld saved_bytes=%lld lines=%d\n",
                (long long)times.readNs, (long long)times.fillNs, (long long)times.paintNs,
                (long long)peakKb, (long long)rssKb, (long long)baseKb, (long long)indexBytes,
                (long long)saveNs, (long long)savedBytes, memo.Lines().count());
    return 0;
}

// ---- parent ----

void generateCase(const QString &directory, const Case &c)
{
    const QString path = directory + u'/' + QLatin1StringView(c.file);
    // The generator writes UTF-8 and CP932 by itself; UTF-16 is converted from a UTF-8 file below.
    if (c.encoding != Encoding::Utf16) {
        generateIfMissing(path, c.size, c.encoding == Encoding::Cp932);
        return;
    }
    // A missing file has size 0 and is made; one of at least the wanted size is kept.
    if (QFileInfo(path).size() >= c.size)
        return;
    // The 10 MB UTF-8 text, as UTF-16LE with its mark.
    const QString source = directory + QStringLiteral("/utf8bom-10mb-v2.txt");
    // Same name, size and encoding as the 10 MB UTF-8 case, so both share one file. If that case
    // is renamed for a new generator, the name here must follow.
    generateIfMissing(source, 10 * MiB, false);
    QFile in(source);
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot make %s", qPrintable(path));
    // Drops the three bytes of the UTF-8 mark; the UTF-16 mark is written in their place.
    const QString text = QString::fromUtf8(in.readAll().sliced(3));
    out.write("\xFF\xFE", 2);
    // Two bytes per unit, in the byte order of the host, which has to be little-endian to agree
    // with the mark just written.
    out.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

int runParent(const QString &directory, int runs, int runsForLargest, bool gigabyte)
{
    QDir().mkpath(directory);
    std::vector<Case> chosen(std::begin(cases), std::end(cases));
    if (gigabyte)
        chosen.push_back(gigabyteCase);
    // All inputs exist before the first child starts, so a file that cannot be made stops the
    // program before any measuring.
    for (const Case &c : chosen)
        generateCase(directory, c);

    std::printf("%-17s | %9s | %8s | %13s | %9s | %9s | %9s | %6s | %8s | %8s | %6s | %8s | %9s\n",
                "case", "floor ms", "floor MB", "load+paint ms", "read ms", "fill ms",
                "paint ms", "xfloor", "peak MB", "RSS MB", "xfile", "index MB", "save ms");
    qint64 baseKb = 0;
    for (const Case &c : chosen) {
        const QString path = directory + u'/' + QLatin1StringView(c.file);
        // The process id keeps two benchmarks that share a directory from overwriting each other's
        // saved file.
        const QString savePath = directory + QStringLiteral("/saved-%1.txt").arg(QCoreApplication::applicationPid());
        const int caseRuns = c.size >= 100 * MiB ? runsForLargest : runs;
        QMap<QString, std::vector<double>> samples;
        for (int run = 0; run < caseRuns; ++run) {
            // Floor and load take turns within a run, so a machine that slows down over time
            // affects both sides of the xfloor ratio.
            const Figures floor = runChild({QStringLiteral("--child"), QStringLiteral("floor"), path,
                                            QLatin1StringView(encodingName(c.encoding))});
            const Figures load = runChild({QStringLiteral("--child"), QStringLiteral("load"), path, savePath});
            // Both children's figures go into one map, so their names must not clash. The
            // exception is "lines", which both print and no column uses.
            for (const Figures *figures : {&floor, &load}) {
                for (auto it = figures->begin(); it != figures->end(); ++it)
                    samples[it.key()].push_back(it.value());
            }
            // Summed per run before the median is taken, so this column need not equal the sum of
            // the three beside it. Reads of 1, 2, 9 and paints of 9, 1, 2 with no fill time total
            // 10, 3, 11: the median is 10, while the single medians add up to 4.
            samples[QStringLiteral("total_ns")].push_back(load[QStringLiteral("read_ns")]
                                                          + load[QStringLiteral("fill_ns")]
                                                          + load[QStringLiteral("paint_ns")]);
        }
        // The generated UTF-8 files are what the editor writes, so they must come back unchanged.
        if (c.encoding == Encoding::Utf8 && median(samples[QStringLiteral("saved_bytes")]) != QFileInfo(path).size())
            std::fprintf(stderr, "%s: the saved file differs in size from the loaded one\n", c.name);
        // Looking up an unknown name adds an empty list to the map instead of failing, so the
        // names must match what the children print.
        const auto ms = [&](const char *key) { return median(samples[QLatin1StringView(key)]) / 1e6; };
        // For figures in kB only; index_bytes is in bytes and is divided by MiB in the row itself.
        const auto mb = [&](const char *key) { return median(samples[QLatin1StringView(key)]) / 1024; };
        const double fileMb = double(QFileInfo(path).size()) / MiB;
        // The columns must keep the order and widths of the heading above. For xfile, a peak of 70
        // MB over a base of 40 MB with a 10 MB file gives 3.00; for xfloor, a total of 60 ms over
        // a floor of 20 ms gives 3.00.
        std::printf("%-17s | %9.1f | %8.1f | %13.1f | %9.1f | %9.1f | %9.1f | %6.2f | %8.1f | %8.1f | %6.2f | %8.2f | %9.1f\n",
                    c.name, ms("floor_ns"), mb("floor_peak_kb"), ms("total_ns"), ms("read_ns"),
                    ms("fill_ns"), ms("paint_ns"), ms("total_ns") / ms("floor_ns"), mb("peak_kb"),
                    mb("rss_kb"), (mb("peak_kb") - mb("base_kb")) / fileMb,
                    median(samples[QStringLiteral("index_bytes")]) / MiB, ms("save_ns"));
        std::fflush(stdout);
        // Overwritten by each case, so the closing line shows the base of the last one.
        baseKb = qint64(median(samples[QStringLiteral("base_kb")]));
    }
    std::printf("Medians of %d runs (%d for 100 MB and more); the shown empty text area alone is resident at %.1f MB;\n"
                "xfile is the peak above that, as a multiple of the file size.\n",
                runs, runsForLargest, baseKb / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Handled before any application object exists: Qt reads the platform setting when the
    // QApplication is constructed in runLoad, so the variables must be set by then. The floor runs
    // without an application object.
    if (argc >= 3 && QByteArrayView(argv[1]) == "--child") {
        // Fixed here, so that a child run by hand (or under a profiler) behaves the same.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("LC_ALL", "C.UTF-8");  // files without a mark: UTF-8, else windows-932
        const QByteArrayView mode(argv[2]);
        if (mode == "floor" && argc == 5) {
            const QByteArrayView encoding(argv[4]);
            return runFloor(QString::fromLocal8Bit(argv[3]), encoding == "cp932" ? Encoding::Cp932
                                                            : encoding == "utf16" ? Encoding::Utf16
                                                                                  : Encoding::Utf8);
        }
        // The save path is optional, so a load can be profiled by hand without a save following
        // it.
        if (mode == "load" && argc >= 4)
            return runLoad(argc, argv, QString::fromLocal8Bit(argv[3]),
                           argc >= 5 ? QString::fromLocal8Bit(argv[4]) : QString());
        std::fprintf(stderr, "usage: %s --child floor FILE utf8|cp932|utf16 | --child load FILE [SAVE]\n", argv[0]);
        return 2;
    }

    QCoreApplication app(argc, argv);
    QString directory = QDir::tempPath() + QStringLiteral("/quorvel-bench-textfile");
    int runs = 3;
    int runsForLargest = 3;
    bool gigabyte = false;
    const QStringList arguments = app.arguments();
    // Starts after the program name. An option that takes a value is accepted only if another
    // argument follows, which keeps the ++i inside the list.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--1gb")
            gigabyte = true;
        else if (arguments[i] == u"--dir" && i + 1 < arguments.size())
            directory = arguments[++i];
        else if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else if (arguments[i] == u"--runs-100mb" && i + 1 < arguments.size())
            runsForLargest = arguments[++i].toInt();
        else
            runs = 0;
    }
    // Catches counts below 1 and values that are not numbers, for which toInt gives 0, so every
    // case has at least one sample for its medians.
    if (runs < 1 || runsForLargest < 1) {
        std::fprintf(stderr, "usage: %s [--dir DIR] [--runs N] [--runs-100mb N] [--1gb]\n", argv[0]);
        return 2;
    }
    return runParent(directory, runs, runsForLargest, gigabyte);
}
