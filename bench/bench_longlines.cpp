// Long lines of the shapes people open, each 2 MB in one line, beside a file
// of 2 MB of short lines: opening each in the real text area until its first
// paint, and typing at the end of the line and in its middle, in fresh child
// processes (this program with --child). The fonts are the machine's, or those
// of FONTCONFIG_FILE; the locale is the caller's.

#include <QApplication>
#include <QDir>
#include <QFile>

#include <string_view>

#include "BenchCommon.h"

namespace {

using namespace bench;

// Decimal megabytes: a little less than 2 MiB. The short-lines file and the lines built from units
// reach or pass this, and the base64 line comes out at exactly this plus the mark.
constexpr qint64 lineBytes = 2'000'000;
// Must stay above 1: the first key is reported by itself, and the median is taken over the other
// 39.
constexpr int keysPerPlace = 40;

struct Shape
{
    // Serves as the table label and as part of the file name, so each must be unique, usable in a
    // path and at most 16 characters long to keep the columns straight.
    const char *name;
    const char16_t *unit;  // repeated to make the line; none: random base64
};

const Shape shapes[] = {
    {"json-japanese", u"\"key\":\"値\","},
    {"json-ascii", u"{\"id\":12345,\"name\":\"alpha beta\",\"ok\":true},"},
    {"japanese-prose", u"日本語の文章を書くときには、句読点を正しく使うことが大切です。カタカナやひらがなも混ざります"},
    {"english-prose", u"The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "},
    {"csv-japanese", u"東京都,千代田区,100-0001,123.45,株式会社サンプル,"},
    {"base64", nullptr},
    {"source-code", u"if (x->value() != nullptr && y[i] >= 42) { return foo(bar, \"baz\"); } "},
    {"emoji", u"😀😃😄😁😆😅🤣😂🙂🙃"},
    {"latin-arabic", u"abc مرحبا بالعالم 123 def "},
};

// The line in UTF-8 with a byte-order mark, about lineBytes long.
QByteArray lineOf(const Shape &shape)
{
    QByteArray line("\xEF\xBB\xBF");
    if (shape.unit == nullptr) {
        // The seed is fixed, so every run builds the same line and the file on disk can be used
        // again.
        Random random{0xBA5E64ULL};
        QByteArray bytes;
        // Base64 turns 3 bytes into 4 characters: 1,500,000 random bytes become 2,000,000
        // characters. As 1,500,000 divides by 3, there is no padding at the end.
        while (bytes.size() < lineBytes * 3 / 4)
            bytes.append(char(random.next()));
        return line + bytes.toBase64();
    }
    const QByteArray unit = QString::fromUtf16(shape.unit).toUtf8();
    // Only whole units are added, so no character is cut in half. The line may end up to one unit
    // less a byte over the limit.
    while (line.size() < lineBytes)
        line += unit;
    return line;
}

void writeIfMissing(const QString &path, const QByteArray &bytes)
{
    // A missing file has size 0 and gets written. Only sizes are compared, so a changed shape that
    // comes out equally long needs its old file deleted first.
    if (QFileInfo(path).size() == bytes.size())
        return;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Prints one line of name=value pairs, in nanoseconds. runParent looks the figures up by these
// names, so a name must change in both places.
int runChildProcess(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    TimedMemo memo;
    showFocused(memo);
    std::printf("open_ns=%lld ", (long long)loadShown(memo, path));
    const qsizetype length = positions(memo);
    for (const std::string_view place : {"end", "middle"}) {
        // The middle of the first line: a file of short lines gets its caret there too.
        const qsizetype lineLength = memo.Lines().line(0).size();
        // In the one-line files the end of the line is the end of the text; in the short-lines
        // file the smaller value keeps the caret on the first line.
        placeCaret(memo, place == "end" ? std::min(length, lineLength) : lineLength / 2);
        std::vector<double> keys;
        for (int key = 0; key < keysPerPlace; ++key)
            keys.push_back(double(typeKey(memo)));
        // The first key may carry one-time work after the caret jump, so it stays out of the
        // median. Passing data() to %s works because both views come from terminated literals.
        std::printf("%s_first_ns=%.0f %s_ns=%.0f ", place.data(), keys.front(), place.data(),
                    median(std::vector<double>(keys.begin() + 1, keys.end())));
    }
    std::printf("\n");
    return 0;
}

int runParent(const QString &directory, int runs)
{
    QDir().mkpath(directory);
    const QString shortPath = directory + QStringLiteral("/short-lines-2mb.txt");
    Random random{0x5140E7ULL};
    QByteArray shortLines("\xEF\xBB\xBF");
    while (shortLines.size() < lineBytes)
        shortLines += generateLines(random, 1000).toUtf8();
    writeIfMissing(shortPath, shortLines);

    std::printf("%-16s | %8s %6s | %8s %8s %6s | %8s %8s %6s\n", "line", "open ms", "x", "end 1st", "end ms", "x",
                "mid 1st", "mid ms", "x");
    // Runs the child several times on one file and keeps the median of each figure, in
    // milliseconds. With three runs of 5, 9 and 6 ms the result is 6.
    const auto measure = [&](const QString &path) {
        Figures sum;
        std::map<QString, std::vector<double>> samples;
        for (int run = 0; run < runs; ++run) {
            const Figures figures = runChild({QStringLiteral("--child"), path});
            for (auto it = figures.begin(); it != figures.end(); ++it)
                samples[it.key()].push_back(it.value() / 1e6);
        }
        for (auto &[key, values] : samples)
            sum[key] = median(values);
        return sum;
    };
    const Figures base = measure(shortPath);
    // The x columns divide by the short-lines figures, so that row itself shows 1.00x; a median
    // key of 1.0 ms against 0.5 ms shows 2.00x. First keys are shown without a ratio.
    const auto row = [&](const char *name, const Figures &f) {
        std::printf("%-16s | %8.1f %5.2fx | %8.2f %8.3f %5.2fx | %8.2f %8.3f %5.2fx\n", name, f[u"open_ns"_qs],
                    f[u"open_ns"_qs] / base[u"open_ns"_qs], f[u"end_first_ns"_qs], f[u"end_ns"_qs],
                    f[u"end_ns"_qs] / base[u"end_ns"_qs], f[u"middle_first_ns"_qs], f[u"middle_ns"_qs],
                    f[u"middle_ns"_qs] / base[u"middle_ns"_qs]);
        // Shows each row as soon as it is measured, even when the output goes to a pipe or file.
        std::fflush(stdout);
    };
    row("short lines", base);
    for (const Shape &shape : shapes) {
        const QString path = directory + QStringLiteral("/line-%1.txt").arg(QLatin1StringView(shape.name));
        writeIfMissing(path, lineOf(shape));
        row(shape.name, measure(path));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the QCoreApplication below, since the child creates its own QApplication and a
    // process can hold just one application object.
    if (argc == 3 && std::string_view(argv[1]) == "--child")
        return runChildProcess(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    QString directory = QDir::tempPath() + QStringLiteral("/quorvel-bench-longlines");
    int runs = 3;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--dir" && i + 1 < arguments.size())
            directory = arguments[++i];
        else if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else
            runs = 0;
    }
    // toInt gives 0 for text that is not a number, so that ends here too.
    if (runs < 1) {
        std::fprintf(stderr, "usage: %s [--dir DIR] [--runs N]\n", argv[0]);
        return 2;
    }
    return runParent(directory, runs);
}
