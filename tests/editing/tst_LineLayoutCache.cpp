#include "LineLayoutCache.h"
#include "TextDocument.h"

#include <QFontDatabase>
#include <QTest>

using namespace Qt::StringLiterals;

// The layouts a view keeps, apart from any widget: they follow every edit,
// the least used go first, and the widest line is known.
class tst_LineLayoutCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layoutsFollowEdits_data();
    void layoutsFollowEdits();
    void leastUsedGoFirst();
    void widestLineFollowsItsLine();

private:
    // Every line with a layout, as text: "line:length".
    QStringList laidOut() const;

    std::unique_ptr<LineLayoutStyle> m_style;
    std::unique_ptr<TextDocument> m_document;
    std::unique_ptr<LineLayoutCache> m_cache;
};

// QtTest calls this before each test function and each data row, so no layout, capacity or text
// carries over from one to the next.
void tst_LineLayoutCache::init()
{
    m_style = std::make_unique<LineLayoutStyle>(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_document = std::make_unique<TextDocument>();
    m_cache = std::make_unique<LineLayoutCache>(m_document->buffer());
    m_cache->setStyle(*m_style);
    connect(m_document.get(), &TextDocument::changed, m_document.get(),
            [this](const TextChange &change) { m_cache->follow(change); });
}

// The cache was built on the document's buffer and so goes before it. The connection ends with the
// document, its sender.
void tst_LineLayoutCache::cleanup()
{
    m_cache.reset();
    m_document.reset();
    m_style.reset();
}

QStringList tst_LineLayoutCache::laidOut() const
{
    QStringList lines;
    for (qsizetype line = 0; line < m_document->buffer().lineCount(); ++line) {
        // find() gives null for a line without a layout, so listing the lines does not lay them
        // out.
        if (const LineLayout *layout = m_cache->find(line))
            lines.append(u"%1:%2"_s.arg(line).arg(layout->length()));
    }
    return lines;
}

void tst_LineLayoutCache::layoutsFollowEdits_data()
{
    QTest::addColumn<qsizetype>("anchor");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QStringList>("expected");

    // The text is "a\nbb\nccc\ndddd", every line laid out.
    QTest::newRow("typing in a line") << qsizetype(3) << qsizetype(3) << u"XY"_s
                                      << QStringList{u"0:1"_s, u"1:4"_s, u"2:3"_s, u"3:4"_s};
    QTest::newRow("a break moves the lines below") << qsizetype(3) << qsizetype(3) << u"\n"_s
                                                   << QStringList{u"0:1"_s, u"3:3"_s, u"4:4"_s};
    QTest::newRow("lines joined") << qsizetype(1) << qsizetype(6) << QString()
                                  << QStringList{u"1:4"_s};
    // One break goes and one comes, so the line count stays at four, but both lines touched by the
    // edit, 1 and 2, still lose their layouts.
    QTest::newRow("breaks replaced by breaks") << qsizetype(4) << qsizetype(6) << u"\n"_s
                                               << QStringList{u"0:1"_s, u"3:4"_s};
}

void tst_LineLayoutCache::layoutsFollowEdits()
{
    QFETCH(qsizetype, anchor);
    QFETCH(qsizetype, position);
    QFETCH(QString, inserted);

    m_document->setText(u"a\nbb\nccc\ndddd"_s);
    for (qsizetype line = 0; line < 4; ++line)
        m_cache->layout(line);
    m_document->setSelection(anchor, position);
    m_document->insert(inserted);
    QTEST(laidOut(), "expected");
    // What stayed is what the text holds now.
    for (qsizetype line = 0; line < m_document->buffer().lineCount(); ++line) {
        if (const LineLayout *layout = m_cache->find(line))
            QCOMPARE(layout->length(), m_document->buffer().lineLength(line));
    }

    m_document->setText(u"new"_s);
    QVERIFY(laidOut().isEmpty());
}

void tst_LineLayoutCache::leastUsedGoFirst()
{
    m_document->setText(u"0\n1\n2\n3\n4"_s);
    m_cache->setCapacity(3);
    for (qsizetype line = 0; line < 3; ++line)
        m_cache->layout(line);
    m_cache->layout(0);
    bool made = false;
    m_cache->layout(3, &made);
    QVERIFY(made);
    QCOMPARE(laidOut(), (QStringList{u"0:1"_s, u"2:1"_s, u"3:1"_s}));
    m_cache->layout(2, &made);
    QVERIFY(!made);
}

void tst_LineLayoutCache::widestLineFollowsItsLine()
{
    m_document->setText(u"short\n"_s + QString(60, u'w') + u"\nmid line"_s);
    for (qsizetype line = 0; line < 3; ++line)
        m_cache->layout(line);
    const qreal widest = m_cache->widestLine();
    QCOMPARE(widest, m_cache->find(1)->width());

    // The widest line goes (joined with the next, which loses its layout too):
    // the widest still at hand sets the width.
    m_document->setSelection(6, 67);
    m_document->deleteSelection();
    QCOMPARE(laidOut(), QStringList{u"0:5"_s});
    QCOMPARE(m_cache->widestLine(), m_cache->find(0)->width());
    QVERIFY(m_cache->widestLine() < widest);

    m_document->setSelection(0, 0);
    m_document->insert(QString(80, u'w'));
    QVERIFY(m_cache->widestChanged());
    QVERIFY(m_cache->widestLine() > widest);
    QVERIFY(!m_cache->widestChanged());
}

QTEST_MAIN(tst_LineLayoutCache)
#include "tst_LineLayoutCache.moc"
