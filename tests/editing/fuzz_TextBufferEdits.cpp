// libFuzzer entry for the text store: edits read from the input go to a
// TextBuffer with tiny index blocks, so that every edit meets block edges,
// splits and merges, and to a QString; after each, the two agree on the text,
// its lines and the positions asked. The first bytes pick the block sizes.
#include "StoreUtf8.h"
#include "TextBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_end(data + size) {}
    bool atEnd() const { return m_data == m_end; }
    uint8_t byte() { return m_data == m_end ? 0 : *m_data++; }
    uint16_t word() { return uint16_t(byte() | byte() << 8); }

private:
    const uint8_t *m_data;
    const uint8_t *m_end;
};

// A position in or a little past the text, where the buffer clamps it.
qsizetype positionIn(Input &in, qsizetype length)
{
    return in.word() % (length + 3);
}

// Up to 15 units: line breaks, characters of every UTF-8 length, pairs and their halves alone.
QString textFrom(Input &in)
{
    static const char16_t *const pieces[] = {u"a", u"\n", u"\t", u"\u00E9", u"\u3042", u"\U0001F600",
                                             u"\xD800", u"\xDC00", u"\U0010FFFF", u"\u2028", u"xyz"};
    QString text;
    for (int count = in.byte() % 8; count > 0; --count)
        text += QString::fromUtf16(pieces[in.byte() % std::size(pieces)]);
    return text;
}

void compare(const TextBuffer &buffer, const QString &model, Input &in)
{
    check(buffer.length() == model.size());
    check(buffer.toString() == model);
    QByteArray stored;
    buffer.forEachChunk([&stored](QByteArrayView chunk) { stored += chunk; });
    check(stored.size() == buffer.byteLength() && StoreUtf8::toUtf16(stored) == model);
    check(buffer.lineCount() == model.count(u'\n') + 1);

    // A few positions and lines, as the view and the commands ask for them.
    for (int probe = 0; probe < 3; ++probe) {
        const qsizetype position = positionIn(in, model.size());
        const qsizetype clamped = qMin(position, model.size());
        check(buffer.at(position) == (position < model.size() ? model[position] : QChar()));
        const qsizetype count = in.byte() % 20;
        check(buffer.text(position, count) == model.mid(clamped, count));
        const qsizetype line = QStringView(model).first(clamped).count(u'\n');
        check(buffer.lineOfPosition(position) == line);
        const qsizetype start = clamped == 0 ? 0 : model.lastIndexOf(u'\n', clamped - 1) + 1;
        qsizetype end = model.indexOf(u'\n', clamped);
        if (end < 0)
            end = model.size();
        check(buffer.lineStart(line) == start && buffer.lineLength(line) == end - start);
        check(buffer.lineText(line) == model.mid(start, end - start));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    LineIndex::BlockSizes sizes;
    sizes.built = 4 + in.byte() % 29;
    sizes.minimum = 1 + in.byte() % (sizes.built / 2);
    sizes.maximum = sizes.built * (2 + in.byte() % 3);
    TextBuffer buffer(sizes);
    QString model;

    for (int step = 0; step < 400 && !in.atEnd(); ++step) {
        switch (in.byte() % 6) {
        case 0:
        case 1: {
            const qsizetype position = positionIn(in, model.size());
            const QString text = textFrom(in);
            buffer.insert(position, text);
            model.insert(qMin(position, model.size()), text);
            break;
        }
        case 2: {
            const qsizetype position = positionIn(in, model.size());
            const qsizetype count = in.byte() % 24;
            buffer.remove(position, count);
            model.remove(qMin(position, model.size()), count);
            break;
        }
        case 3:
            buffer.prepareEditAt(positionIn(in, model.size()));
            break;
        case 4:
            model.clear();
            for (int count = in.byte() % 8; count > 0; --count)
                model += textFrom(in);
            buffer.setText(model);
            break;
        case 5:
            if (in.byte() % 8 == 0) {
                buffer.clear();
                model.clear();
            }
            break;
        }
        compare(buffer, model, in);
    }
    return 0;
}
