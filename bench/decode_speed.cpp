// The decoding of a file's bytes into the store alone, in this process: the
// bytes are read once, then each run converts a copy of them (decodeOwnedText,
// as an open does) with its pages already brought in. Prints each file's
// median, so that a decoder can be compared with the UTF-8 path it shares the
// store with, without the noise of reading, fresh memory and a window.
// Usage: decode_speed RUNS FILE...
#include "TextBuffer.h"
#include "TextDecoding.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS FILE...\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const DefaultEncoding fallback = DefaultEncoding::utf8WithFallback("windows-932");
    for (int i = 2; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const QByteArray bytes = file.readAll();
        const qsizetype room = qsizetype(TextBuffer::roomFor(bytes.size()));
        std::vector<double> times;
        qint64 lines = 0;
        for (int run = 0; run < runs; ++run) {
            QByteArray copy(room + bytes.size() * 2, '\0');
            copy.truncate(room + bytes.size());
            std::memcpy(copy.data() + room, bytes.constData(), size_t(bytes.size()));
            const auto start = std::chrono::steady_clock::now();
            const TextBuffer text = decodeOwnedText(std::move(copy), room, fallback);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            lines = text.lineCount();
        }
        std::sort(times.begin(), times.end());
        std::printf("%-50s %8.1f ms  (min %.1f, %lld lines)\n", argv[i], times[times.size() / 2], times.front(),
                    static_cast<long long>(lines));
    }
    return 0;
}
