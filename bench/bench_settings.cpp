// The settings file at an absurd size: 100 MB of other entries, the wanted
// entry at the end. Reading it, finding the entry and adding one must stay
// linear in the file size.
#include "IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvel.ini"));
    for (const qint64 megabytes : {1, 10, 100}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        file.write("[Other]\r\n");
        const QByteArray chunk = QByteArray("entry=some value here\r\n").repeated(40000);
        while (file.size() < megabytes * 1024 * 1024)
            file.write(chunk);
        file.write("[A]\r\nk=last\r\n");
        file.close();

        QElapsedTimer timer;
        timer.start();
        IniFile ini(path);
        const bool found = ini.ReadString(QStringLiteral("A"), QStringLiteral("k"), QString()) == QLatin1String("last");
        const qint64 readMs = timer.elapsed();
        ini.WriteString(QStringLiteral("A"), QStringLiteral("j"), QStringLiteral("added"));
        std::printf("%4lld MB settings file: read and find %5lld ms, add an entry %5lld ms%s\n",
                    static_cast<long long>(megabytes), static_cast<long long>(readMs),
                    static_cast<long long>(timer.elapsed() - readMs), found ? "" : " (entry NOT found)");
    }
    return 0;
}
