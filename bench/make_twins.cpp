// Writes a text file in a legacy code page or in UTF-16LE, and its UTF-8 twin:
// the same text as the editor saves it (a byte-order mark, CR LF). The text
// is the benchmarks' usual mix of Japanese and ASCII lines, grown until the
// first file has at least the size asked for. A file already there at that
// size is kept.
// Usage: make_twins cp932|utf16le MiB FILE TWIN
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchText.h"

int main(int argc, char **argv)
{
    if (argc != 5 || (std::strcmp(argv[1], "cp932") != 0 && std::strcmp(argv[1], "utf16le") != 0)) {
        std::fprintf(stderr, "usage: %s cp932|utf16le MiB FILE TWIN\n", argv[0]);
        return 2;
    }
    const bool cp932 = std::strcmp(argv[1], "cp932") == 0;
    const qint64 size = std::atoll(argv[2]) * bench::MiB;
    const QString path = QString::fromLocal8Bit(argv[3]);
    const QString twinPath = QString::fromLocal8Bit(argv[4]);
    if (QFileInfo(path).size() >= size && QFileInfo(twinPath).exists())
        return 0;

    QFile out(path + QStringLiteral(".part"));
    QFile twin(twinPath + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !twin.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write beside %s", argv[3]);
    if (!cp932)
        out.write("\xFF\xFE", 2);
    twin.write("\xEF\xBB\xBF", 3);
    QStringEncoder utf16le(QStringConverter::Utf16LE);
    bench::Random random{0x7E1175EEDULL};
    while (out.size() < size) {
        const QString text = bench::generateLines(random, 256);
        out.write(cp932 ? bench::encodeCp932(text) : QByteArray(utf16le(text)));
        twin.write(text.toUtf8());
    }
    out.close();
    twin.close();
    QFile::remove(path);
    QFile::remove(twinPath);
    if (!QFile::rename(out.fileName(), path) || !QFile::rename(twin.fileName(), twinPath))
        qFatal("cannot rename the files beside %s", argv[3]);
    return 0;
}
