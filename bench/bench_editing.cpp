// Editing the 100 MB file of bench_textfile in the real text area: typing,
// pasting, saving and memory, in fresh child processes (this program with
// --child edit). With --callgrind, also the instructions of one key press, one
// caret move and one paint at 1, 10 and 100 MB, counted under valgrind.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>
#include <QThread>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif

#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "BenchCommon.h"
#include "LinesFile.h"

namespace {

using namespace bench;

// The size is a minimum: generateIfMissing adds whole blocks of 64 lines until the file has
// reached it, so the real file is usually a little larger. The tables therefore take their MB
// figures from the file itself.
struct InputFile
{
    const char *label;
    const char *file;
    qint64 size;
};

// The same files as bench_textfile; the last one is edited.
const InputFile inputFiles[] = {
    {"1 MB", "utf8bom-1mb-v2.txt", 1 * MiB},
    {"10 MB", "utf8bom-10mb-v2.txt", 10 * MiB},
    {"100 MB", "utf8bom-100mb-v2.txt", 100 * MiB},
};
// Picked by index, so an entry inserted before it changes which file is edited and which label the
// headings show.
const InputFile &editedFile = inputFiles[2];

// The first key is kept apart, which leaves 49 for the median and the worst. It must be at least
// 2, or runEdit would take the maximum of an empty list.
constexpr int keysPerPosition = 50;
// Not a constant, because --rest sets it. It is used in the parent only, by the pauses before the
// children of printWholeText and by their heading.
int restSeconds = 10;
constexpr qint64 pasteBytes = 10 * MiB;
// The order matters: runEdit compares with entries 0 and 1 and treats what remains as the start.
// The names also begin the keys of the printed figures, which runParent builds again from this
// same array.
const char *const positionNames[] = {"end", "middle", "start"};
// These must be spelled like the functions below: countInstructions turns them into callgrind
// patterns and looks for them in the annotated output, and runParent reads the figures under the
// same names.
const char *const countedFunctions[] = {"benchFirstKey", "benchTypeKey", "benchCaretDown", "benchRepaint"};

// ---- child ----

// Mixed lines joined by LF, at least `bytes` long in UTF-8.
QString pasteText(qint64 bytes)
{
    // A fixed seed makes each run paste the same text.
    Random random{0xC11B0A4DULL};
    QString text;
    qint64 utf8 = 0;
    while (utf8 < bytes) {
        QString lines = generateLines(random, 64);
        // Replaced before the bytes are counted, so the limit applies to the text that is really
        // pasted. With one unit for a line break, text.size() can also be compared directly with
        // the growth of positions(), which counts a break as one.
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        utf8 += lines.toUtf8().size();
        text += lines;
    }
    return text;
}

// One child process measures loading, saving, typing and pasting in this order on one memo, so
// each step works on the text the one before left behind. The figures go to stdout as key=value
// pairs over several lines; parseFigures treats line breaks like spaces.
int runEdit(int argc, char **argv, const QString &path, const QString &scratchFolder)
{
    QApplication app(argc, argv);
    TimedMemo memo;
    showFocused(memo);
    // Taken with the window already shown and painted but without text, so it is the base for the
    // memory figures after the load.
    const qint64 emptyKb = statusKb("VmRSS");

    QElapsedTimer timer;
    timer.start();
    loadShown(memo, path);
    const qint64 loadNs = timer.nsecsElapsed();
    // The peak does not fall again by itself, so it has to be read here, before the save and the
    // paste can raise it.
    const qint64 peakKb = statusKb("VmHWM");
    const qint64 rssKb = statusKb("VmRSS");
    std::printf("empty_kb=%lld load_ns=%lld peak_kb=%lld rss_kb=%lld\n", (long long)emptyKb,
                (long long)loadNs, (long long)peakKb, (long long)rssKb);

    // Save As, then the same number of bytes through a plain QFile.
    const QString savePath = scratchFolder + QStringLiteral("/saved-edit-%1.txt").arg(QCoreApplication::applicationPid());
    timer.restart();
    SaveToFile(memo.Lines(), savePath, TextEncoding::Utf8);
    const qint64 saveNs = timer.nsecsElapsed();
    const qint64 savedBytes = QFileInfo(savePath).size();
    // Removed so that the plain write below also starts with a new file instead of truncating an
    // existing one.
    QFile::remove(savePath);
    {
        // Filled before the timer restarts, so making the data is not timed. The enclosing block
        // frees these 100 MB before the typing starts.
        const QByteArray bytes(savedBytes, 'x');
        timer.restart();
        QFile plain(savePath);
        // Without the flush, data could still be in QFile's own buffer when the write time is
        // read.
        if (!plain.open(QIODevice::WriteOnly | QIODevice::Truncate) || plain.write(bytes) != bytes.size()
            || !plain.flush())
            qFatal("cannot write %s", qPrintable(savePath));
        // Both times run from the same restart, so the second one contains the first: with 80 ms
        // for the write and 120 ms more for the sync, they read 80 and 200.
        const qint64 writeNs = timer.nsecsElapsed();
        ::fdatasync(plain.handle());  // as QSaveFile::commit does
        plain.close();
        const qint64 writeSyncNs = timer.nsecsElapsed();
        QFile::remove(savePath);
        std::printf("save_ns=%lld saved_bytes=%lld write_ns=%lld write_sync_ns=%lld\n", (long long)saveNs,
                    (long long)savedBytes, (long long)writeNs, (long long)writeSyncNs);
    }

    // The first key at each place is timed apart: it lays out its line the first time.
    for (const char *name : positionNames) {
        // Read again for each place, because the keys typed at the place before made the text
        // longer.
        const qsizetype length = positions(memo);
        // Comparing pointers is enough here, since name is a copy of an element of positionNames.
        // With a length of 1000 the three places are 1000, 500 and 0.
        const qsizetype position = name == positionNames[0] ? length : name == positionNames[1] ? length / 2 : 0;
        placeCaret(memo, position);
        std::vector<double> later;
        const qint64 firstNs = typeKey(memo);
        for (int key = 1; key < keysPerPosition; ++key)
            later.push_back(double(typeKey(memo)));
        // For the first place the keys are end_first_ns, end_median_ns and end_worst_ns. The worst
        // value leaves out the first key too.
        std::printf("%s_first_ns=%lld %s_median_ns=%.0f %s_worst_ns=%.0f\n", name, (long long)firstNs, name,
                    median(later), name, *std::max_element(later.begin(), later.end()));
    }

    // Paste in the middle, more than the gap holds.
    const QString text = pasteText(pasteBytes);
    // The clipboard is filled and its events are handled before anything is timed, so only the
    // reading side of the clipboard belongs to the paste figures.
    QApplication::clipboard()->setText(text);
    QCoreApplication::processEvents();
    // placeCaret waits for its own paint; otherwise the paint for the caret move could be taken
    // for the one that ends the paste.
    placeCaret(memo, positions(memo) / 2);
    const qsizetype lengthBefore = positions(memo);
    qint64 pasteCallNs = 0;
    // Two times come from one paste: the inner timer stops when PasteFromClipboard returns, the
    // outer one when the result has been painted, so the difference is the time spent on events
    // and painting.
    const qint64 pasteNs = nsUntilPainted(memo, [&] {
        QElapsedTimer call;
        call.start();
        memo.PasteFromClipboard();
        pasteCallNs = call.nsecsElapsed();
    });
    // A paste of another length makes the times hard to compare, so it is reported, but on stderr,
    // where it cannot mix with the figures the parent parses.
    if (positions(memo) - lengthBefore != text.size())
        std::fprintf(stderr, "warning: the paste inserted %lld units, not %lld\n",
                     (long long)(positions(memo) - lengthBefore), (long long)text.size());
    std::printf("paste_bytes=%lld paste_units=%lld paste_call_ns=%lld paste_ns=%lld end_peak_kb=%lld end_rss_kb=%lld\n",
                (long long)text.toUtf8().size(), (long long)text.size(), (long long)pasteCallNs,
                (long long)pasteNs, (long long)statusKb("VmHWM"), (long long)statusKb("VmRSS"));
    return 0;
}

// One line of about 1.8 M characters (3 MB in UTF-8), as minified JSON or a log
// written without breaks: "key":"value" pairs of Japanese and ASCII words.
const char *const longLineFile = "one-line-3mb-v1.txt";
constexpr qint64 longLineBytes = 3 * MiB;
constexpr int longLineKeys = 30;

// Builds the whole line in memory and writes it in one go. A file that is already long enough is
// kept, so later runs measure the same input.
void generateLongLineIfMissing(const QString &path)
{
    if (QFileInfo(path).size() >= longLineBytes)
        return;
    std::fprintf(stderr, "generating %s\n", qPrintable(path));
    Random random{0x10E1111EULL};
    QString text;
    // Starts at 3 for the byte order mark written below, so the count is that of the whole file
    // and the size check above accepts it next time.
    qint64 utf8 = 3;
    while (utf8 < longLineBytes) {
        // One pair without a line break. With "file" and a Japanese word of two characters it is
        // 12 units long but 16 bytes in UTF-8, which is why the bytes are counted by encoding each
        // pair.
        QString pair = QStringLiteral("\"%1\":\"%2\",")
                           .arg(QStringView(asciiWords[random.below(std::size(asciiWords))]),
                                QStringView(japaneseWords[random.below(std::size(japaneseWords))]));
        utf8 += pair.toUtf8().size();
        text += pair;
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    out.write("\xEF\xBB\xBF", 3);
    out.write(text.toUtf8());
}

// Prints a median and a worst value under keys that begin with name. The samples must not be
// empty, because the maximum is dereferenced. No line break is written, so the caller ends the
// line after its last figure.
void printSpread(const char *name, std::vector<double> samples)
{
    std::printf("%s_median_ns=%.0f %s_worst_ns=%.0f ", name, median(samples), name,
                *std::max_element(samples.begin(), samples.end()));
}

// Times opening, typing and caret moves in a text that is one single line, where work that depends
// on the length of a line shows most. The arrow and Home/End steps go on from the middle, where
// the typing left the caret.
int runLongLine(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    TimedMemo memo;
    showFocused(memo);
    const qint64 openNs = loadShown(memo, path);
    std::printf("units=%lld open_ns=%lld ", (long long)positions(memo), (long long)openNs);

    // Taken once, before any typing. The keys typed at the end shift the true middle by only 15
    // positions, which does not matter in a line this long.
    const qsizetype length = positions(memo);
    // These literals are not taken from a shared array as in runEdit, so the text is compared and
    // not the pointer.
    for (const char *name : {"end", "middle"}) {
        placeCaret(memo, name == std::string_view("end") ? length : length / 2);
        std::vector<double> keys;
        for (int key = 0; key < longLineKeys; ++key)
            keys.push_back(double(typeKey(memo)));
        printSpread(name, keys);
    }
    std::vector<double> arrows;
    for (int i = 0; i < longLineKeys; ++i) {
        // Right and Left take turns, so the caret moves at each press and is back at its place
        // after every second one. nsUntilPainted needs a paint to return, and each move of the
        // caret brings one.
        const Qt::Key key = i % 2 == 0 ? Qt::Key_Right : Qt::Key_Left;
        arrows.push_back(double(nsUntilPainted(memo, [&] { QTest::keyClick(&memo, key); })));
    }
    printSpread("arrow", arrows);
    std::vector<double> homeEnd;
    // Home and End take turns for the same reason: a second Home at the start of the line would
    // move nothing. The first Home crosses about half of the line, the five presses after it the
    // whole line.
    for (int i = 0; i < 6; ++i) {
        const Qt::Key key = i % 2 == 0 ? Qt::Key_Home : Qt::Key_End;
        homeEnd.push_back(double(nsUntilPainted(memo, [&] { QTest::keyClick(&memo, key); })));
    }
    printSpread("home_end", homeEnd);
    std::printf("\n");
    return 0;
}

// A screen reader's questions at three places: the end of the 100 MB text
// (of its last line with text: the file ends with a line break), and the
// middle and the end of the long line.
const char *const accessibilityPlaces[] = {"end of 100 MB", "middle of the line", "end of the line"};
// Entry i names entry i of boundaryTypes, so the two arrays must keep the same order and length.
// The loops that use them run to a written-out 4.
const char *const boundaryNames[] = {"char", "word", "sentence", "line"};
const QAccessible::TextBoundaryType boundaryTypes[] = {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                       QAccessible::SentenceBoundary, QAccessible::LineBoundary};
// In the order of the questions array in printQuestionTimes; the name becomes part of the key, so
// a different order there would put times under the wrong heading.
const char *const questionNames[] = {"at", "before", "after"};
constexpr int accessibilityAsks = 200;

// Asks each of the 12 pairs of question and boundary many times at one offset and prints the
// median. The place is only a number for the key, and must be the index of the matching text in
// accessibilityPlaces.
void printQuestionTimes(QAccessibleTextInterface *text, int place, int offset)
{
    using Question = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *, int *) const;
    // Pointers to the member functions let one loop time all three questions. The call still goes
    // through virtual dispatch, so an override in the actual interface is what runs.
    const Question questions[] = {&QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textBeforeOffset,
                                  &QAccessibleTextInterface::textAfterOffset};
    for (int boundary = 0; boundary < 4; ++boundary) {
        for (int question = 0; question < 3; ++question) {
            std::vector<double> times;
            for (int ask = 0; ask < accessibilityAsks; ++ask) {
                // The interface has to be given somewhere to put the bounds of its answer; they
                // are not used further.
                int start = 0;
                int end = 0;
                QElapsedTimer timer;
                timer.start();
                (text->*questions[question])(offset, boundaryTypes[boundary], &start, &end);
                // The returned string is a temporary that is destroyed before this line, so each
                // time covers building the answer as well as freeing it.
                times.push_back(double(timer.nsecsElapsed()));
            }
            // For place 1, the word boundary and the question before, the key is
            // a11y_1_word_before_ns.
            std::printf("a11y_%d_%s_%s_ns=%.0f ", place, boundaryNames[boundary], questionNames[question], median(times));
        }
    }
}

int runAccessibility(int argc, char **argv, const QString &path, const QString &longPath)
{
    QApplication app(argc, argv);
    TimedMemo memo;
    showFocused(memo);
    // Qt owns this interface, so it is not deleted here. It is fetched once and serves both texts,
    // since the memo stays the same object.
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&memo)->textInterface();
    loadShown(memo, path);
    const int length = text->characterCount();
    // For "abc" and a line break the count is 4 and the last character is the break, so the offset
    // is 3, right behind the c. Without the step back, the questions would be about the empty last
    // line.
    printQuestionTimes(text, 0, text->text(length - 1, length) == u"\n" ? length - 1 : length);
    loadShown(memo, longPath);
    printQuestionTimes(text, 1, text->characterCount() / 2);
    printQuestionTimes(text, 2, text->characterCount());
    std::printf("\n");
    return 0;
}

// The peak resident memory from now on (Linux: writing 5 to clear_refs resets it).
void resetPeak()
{
    // The value reaches the kernel at the latest when refs is destroyed at the end of the
    // function, so the peak is reset before the caller goes on. Where the file cannot be opened,
    // the old peak stays.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Select All, then Copy, a program reading the copy, Delete, Undo, Cut and
// Undo again on the whole text: each until repainted, with the peak memory it
// took above what the text held before it.
int runSelection(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    TimedMemo memo;
    showFocused(memo);
    std::printf("open_ns=%lld ", (long long)loadShown(memo, path));
    // Measures one action. The resident memory is read first and the peak is then brought down to
    // it, so the difference afterwards belongs to this action: 300,000 kB before and a peak of
    // 500,000 kB give 200,000 kB extra. The action must lead to a paint, or waitForPaint ends the
    // process after ten minutes.
    const auto step = [&](const char *name, auto &&action) {
        const qint64 before = statusKb("VmRSS");
        resetPeak();
        const qint64 ns = nsUntilPainted(memo, action);
        std::printf("%s_ns=%lld %s_extra_kb=%lld ", name, (long long)ns, name,
                    (long long)(statusKb("VmHWM") - before));
        std::fflush(stdout);
    };
    step("select_all", [&] { memo.selectAll(); });
    step("copy", [&] {
        memo.CopyToClipboard();
        // Copying changes nothing on the screen, so a repaint is asked for; otherwise there would
        // be no paint for the step to wait for.
        memo.viewport()->update();
    });
    step("read_copy", [&] {
        // Asks for the data by its format name, as a reader of the clipboard does, though the
        // request stays inside this process. The size is used to notice an empty answer.
        const qsizetype bytes = QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")).size();
        if (bytes == 0)
            std::fprintf(stderr, "warning: the clipboard gave nothing\n");
        memo.viewport()->update();
    });
    // From here each step depends on the one before: Delete needs the selection made at the
    // beginning, and Undo brings back the text for the next round.
    step("delete", [&] { memo.DeleteSelection(); });
    step("undo_delete", [&] { memo.UnDo(); });
    // Selects anew, so that Cut does not depend on what Undo leaves selected. The tables do not
    // show this step.
    step("select_all_again", [&] { memo.selectAll(); });
    step("cut", [&] { memo.CutToClipboard(); });
    step("undo_cut", [&] { memo.UnDo(); });
    // The cut text is still on the clipboard: it goes into an empty text.
    memo.selectAll();
    // Called outside step, so emptying the text does not count as part of the paste, neither in
    // time nor in the memory read before it.
    memo.DeleteSelection();
    step("paste", [&] { memo.PasteFromClipboard(); });
    std::printf("units=%lld\n", (long long)positions(memo));
    return 0;
}

// The floor of the whole-text steps: the file's bytes, read first, copied
// into fresh memory of the given kind (MADV_HUGEPAGE or MADV_NOHUGEPAGE).
int runCopyFloor(const QString &path, bool huge)
{
    // Only file and memory functions are used, so this child creates no application object.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    // Reading comes before the timer starts, so the disk has no part in the result.
    const QByteArray bytes = file.readAll();
    QElapsedTimer timer;
    timer.start();
    // A new anonymous mapping has no memory behind it yet. The pages are supplied while memcpy
    // writes to them, and that cost is meant to be in the time, as it is for a step that needs
    // fresh memory.
    void *const copy = mmap(nullptr, size_t(bytes.size()), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED)
        qFatal("cannot map %lld bytes", (long long)bytes.size());
    // This has to come before the copy, because the kind of page is chosen when memory is first
    // touched. It is a request only: where it is refused, the copy runs with the system's default.
    madvise(copy, size_t(bytes.size()), huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    std::printf("copy_ns=%lld\n", (long long)timer.nsecsElapsed());
    return 0;
}

// Each counted step is a function of its own for callgrind --toggle-collect.
// Another letter than benchTypeKey, or the compiler folds the two into one function.
Q_NEVER_INLINE void benchFirstKey(TimedMemo &memo)
{
    typeKey(memo, 'b');
}

Q_NEVER_INLINE void benchTypeKey(TimedMemo &memo)
{
    typeKey(memo);
}

Q_NEVER_INLINE void benchCaretDown(TimedMemo &memo)
{
    // Moves the caret to the next line, so a line has to follow; runKeyCost starts in the middle
    // of the text, where one does.
    nsUntilPainted(memo, [&] { QTest::keyClick(&memo, Qt::Key_Down); });
}

Q_NEVER_INLINE void benchRepaint(TimedMemo &memo)
{
    // The text and the caret stay as they are, so the count is that of painting the visible part
    // alone.
    nsUntilPainted(memo, [&] { memo.viewport()->update(); });
}

// Runs each counted step once at the middle of the text. Collection is switched on only inside the
// functions callgrind was told to toggle on, so the same actions called directly here do not
// count.
int runKeyCost(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    // A blink would add paints of its own.
    QApplication::styleHints()->setCursorFlashTime(0);
    TimedMemo memo;
    showFocused(memo);
    loadShown(memo, path);
    placeCaret(memo, positions(memo) / 2);
    // Under valgrind --instr-atstart=no, the load above ran at near native speed.
    CALLGRIND_START_INSTRUMENTATION;
    // Must be the first key after the caret was placed. Any key typed before it would already have
    // laid out the line, and the count would be that of an ordinary key.
    benchFirstKey(memo);
    // Warm up what the first use of each step sets up once.
    typeKey(memo);
    // Down and then Up bring the caret back to the line it was on, so the counted key is typed
    // into a line that has been laid out.
    nsUntilPainted(memo, [&] { QTest::keyClick(&memo, Qt::Key_Down); });
    nsUntilPainted(memo, [&] { QTest::keyClick(&memo, Qt::Key_Up); });
    nsUntilPainted(memo, [&] { memo.viewport()->update(); });
    benchTypeKey(memo);
    benchCaretDown(memo);
    benchRepaint(memo);
    // callgrind's child shares the figure format of the others, so countInstructions passes this
    // number on with its counts.
    std::printf("lines=%lld\n", (long long)memo.Lines().count());
    return 0;
}

// Typing in one place: the keys of a row of the per-key table.
constexpr int keysInLine = 100;

// The loop is counted as one call, so its figure is the sum for all keys and the parent divides it
// by keysInLine: 50,000,000 instructions for 100 keys are 500,000 per key.
Q_NEVER_INLINE void benchKeysInLine(TimedMemo &memo)
{
    for (int key = 0; key < keysInLine; ++key)
        typeKey(memo);
}

// A few keys at the place first, so that the counted ones find its line laid out.
int runLineKeys(int argc, char **argv, const QString &path, QByteArrayView place)
{
    QApplication app(argc, argv);
    QApplication::styleHints()->setCursorFlashTime(0);
    TimedMemo memo;
    showFocused(memo);
    loadShown(memo, path);
    // Everything except "end" means the middle.
    placeCaret(memo, place == "end" ? positions(memo) : positions(memo) / 2);
    for (int key = 0; key < 3; ++key)
        typeKey(memo);
    // Instrumentation starts as late as possible, because from here on the process runs many times
    // slower.
    CALLGRIND_START_INSTRUMENTATION;
    benchKeysInLine(memo);
    std::printf("keys=%d\n", keysInLine);
    return 0;
}

// ---- parent ----

// Inclusive instructions of each counted function, from callgrind_annotate.
// With `functions` counted, of a child run with `childArguments`.
Figures countInstructions(const QStringList &childArguments, const std::vector<const char *> &functions)
{
    // The process id keeps two benchmarks running at once from writing to the same file.
    const QString out = QDir::tempPath() + QStringLiteral("/quorvel-bench-callgrind-%1.out").arg(QCoreApplication::applicationPid());
    // Both switches start as off: instrumentation is turned on by the child with its macro, and
    // collection is turned on and off at the named functions. What the child does outside them is
    // left out of the counts.
    QStringList arguments{QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + out,
                          QStringLiteral("--instr-atstart=no"), QStringLiteral("--collect-atstart=no")};
    // The stars are needed because callgrind matches the whole name, which here has the unnamed
    // namespace in front and the parameter list behind.
    for (const char *function : functions)
        arguments << QStringLiteral("--toggle-collect=*%1*").arg(QLatin1StringView(function));
    // childArguments begins with the mode, since main expects it directly after --child.
    arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--child") << childArguments;

    QProcess valgrind;
    // valgrind reports on stderr and the child's figures come on stdout; kept apart, the reports
    // cannot disturb the parsing and can still be shown if the run fails.
    valgrind.setProcessChannelMode(QProcess::SeparateChannels);
    valgrind.start(QStringLiteral("valgrind"), arguments);
    if (!valgrind.waitForFinished(-1) || valgrind.exitCode() != 0)
        qFatal("valgrind failed:\n%s", valgrind.readAllStandardError().constData());
    Figures figures = parseFigures(valgrind.readAllStandardOutput());

    QProcess annotate;
    // Inclusive counts contain everything a function calls. The bench functions do almost nothing
    // themselves, so their own counts would say little about the key or the paint.
    annotate.start(QStringLiteral("callgrind_annotate"), {QStringLiteral("--inclusive=yes"), out});
    if (!annotate.waitForFinished(-1) || annotate.exitCode() != 0)
        qFatal("callgrind_annotate failed");
    const QStringList lines = QString::fromUtf8(annotate.readAllStandardOutput()).split(u'\n');
    // Takes the number at the start of a line, with its thousands separators: 1,234,567 is
    // captured whole and becomes 1234567 once the commas are removed.
    static const QRegularExpression count(QStringLiteral("^\\s*([0-9,]+)\\s"));
    for (const char *function : functions) {
        // The bracket ends the name, so a function whose name merely begins the same way does not
        // match. The first line that fits is used; a function that is not found gets no entry, and
        // its value later reads as 0.
        const QString name = QLatin1StringView(function) + u'(';
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = count.match(line);
            if (match.hasMatch() && line.contains(name)) {
                figures.insert(QLatin1StringView(function), match.captured(1).remove(u',').toDouble());
                break;
            }
        }
    }
    QFile::remove(out);
    return figures;
}

// Select All, Copy, Delete, Undo, Cut, Undo and Paste of the whole text, and their floor.
void printWholeText(const QString &directory, const QString &path, bool withGigabyte)
{
    // Each file gets one selection child and two copy children, all run once, so unlike the tables
    // of runParent these figures are single measurements and not medians.
    std::vector<QString> selectionFiles{path};
    if (withGigabyte) {
        const QString big = directory + QStringLiteral("/utf8bom-1gb-v2.txt");
        generateIfMissing(big, 1024 * MiB, false);
        selectionFiles.push_back(big);
    }
    // Each of these children starts after the memory freed before it has been
    // left alone a while, as a fresh editor meets it: a machine that hands freed
    // memory back to its host does so after a few seconds.
    const auto rested = [](const QStringList &arguments) {
        QThread::sleep((unsigned long)restSeconds);
        return runChild(arguments);
    };
    std::printf("\nThe whole text selected and copied, cut, deleted, undone and pasted: ms until repainted (peak MB "
                "above the text's own memory), fresh processes after %d s of rest\n", restSeconds);
    std::printf("%-8s | %8s | %10s | %15s | %15s | %15s | %15s | %15s | %15s | %15s\n", "file MB", "open ms", "Select All",
                "Copy", "other reads it", "Delete", "Undo", "Cut", "Undo", "Paste");
    // Keeps each file's figures together with its two copy times, because the second table can
    // only be printed once the first is complete.
    std::vector<Figures> floors;
    for (const QString &file : selectionFiles) {
        const Figures figures = rested({QStringLiteral("--child"), QStringLiteral("selection"), file});
        // Formats one step as time and extra memory: 12,300,000 ns and 2048 kB become "12.3 (2)".
        // The strings are temporaries, but they live until the printf that uses them has finished.
        const auto cell = [&](const char *name) {
            return QStringLiteral("%1 (%2)")
                .arg(figures.value(QLatin1StringView(name) + QStringLiteral("_ns")) / 1e6, 0, 'f', 1)
                .arg(figures.value(QLatin1StringView(name) + QStringLiteral("_extra_kb")) / 1024, 0, 'f', 0)
                .toStdString();
        };
        std::printf("%-8.0f | %8.0f | %10s | %15s | %15s | %15s | %15s | %15s | %15s | %15s\n",
                    double(QFileInfo(file).size()) / MiB, figures.value(QStringLiteral("open_ns")) / 1e6,
                    cell("select_all").c_str(), cell("copy").c_str(), cell("read_copy").c_str(), cell("delete").c_str(),
                    cell("undo_delete").c_str(), cell("cut").c_str(), cell("undo_cut").c_str(), cell("paste").c_str());
        // The next children rest and then run for a while, so the row is shown before they start.
        std::fflush(stdout);
        Figures floor = figures;
        floor.insert(QStringLiteral("small_ns"),
                     rested({QStringLiteral("--child"), QStringLiteral("copyfloor"), file, QStringLiteral("small")})
                         .value(QStringLiteral("copy_ns")));
        floor.insert(QStringLiteral("huge_ns"),
                     rested({QStringLiteral("--child"), QStringLiteral("copyfloor"), file, QStringLiteral("huge")})
                         .value(QStringLiteral("copy_ns")));
        floors.push_back(floor);
    }
    std::printf("\nThe same steps over the copy floor: the text's bytes copied into fresh memory in a fresh process, "
                "with 4 KiB pages and with huge pages asked for; each step's time over the better of the two\n");
    std::printf("%-8s | %9s | %9s | %7s | %7s | %7s | %7s | %7s | %7s\n", "file MB", "4 KiB ms", "huge ms", "Copy",
                "Delete", "Undo", "Cut", "Undo", "Paste");
    for (size_t i = 0; i < floors.size(); ++i) {
        const Figures &f = floors[i];
        // Dividing by the quicker of the two copies gives the stricter comparison: with 60 ms for
        // small pages, 45 ms for huge pages and 90 ms for Copy, the table shows 2.00.
        const double better = std::min(f.value(QStringLiteral("small_ns")), f.value(QStringLiteral("huge_ns")));
        const auto over = [&](const char *name) { return f.value(QLatin1StringView(name) + QStringLiteral("_ns")) / better; };
        std::printf("%-8.0f | %9.1f | %9.1f | %7.2f | %7.2f | %7.2f | %7.2f | %7.2f | %7.2f\n",
                    double(QFileInfo(selectionFiles[i]).size()) / MiB, f.value(QStringLiteral("small_ns")) / 1e6,
                    f.value(QStringLiteral("huge_ns")) / 1e6, over("copy"), over("delete"), over("undo_delete"),
                    over("cut"), over("undo_cut"), over("paste"));
    }
    std::fflush(stdout);

}

// Prepares the input, starts the children and prints their figures. Only children create a memo,
// each in a new process, so the memory peaks and caches of one measurement do not reach the next.
int runParent(const QString &directory, int runs, bool callgrind, bool withGigabyte, bool wholeTextOnly)
{
    QDir().mkpath(directory);
    for (const InputFile &input : inputFiles)
        generateIfMissing(directory + u'/' + QLatin1StringView(input.file), input.size, false);
    const QString path = directory + u'/' + QLatin1StringView(editedFile.file);
    const double fileMb = double(QFileInfo(path).size()) / MiB;
    // Leaves before the other measurements, so the number of runs and --callgrind have no effect
    // in this mode.
    if (wholeTextOnly) {
        printWholeText(directory, path, withGigabyte);
        return 0;
    }

    // Holds one value per run under each key. The children have already reduced their keys to a
    // median, so the typing table shows the median of the runs' medians.
    QMap<QString, std::vector<double>> samples;
    for (int run = 0; run < runs; ++run) {
        const Figures figures = runChild({QStringLiteral("--child"), QStringLiteral("edit"), path, directory});
        for (auto it = figures.begin(); it != figures.end(); ++it)
            samples[it.key()].push_back(it.value());
    }
    const auto at = [&](const QString &key) { return median(samples[key]); };
    const auto ms = [&](const QString &key) { return at(key) / 1e6; };
    const auto mb = [&](const QString &key) { return at(key) / 1024; };
    // The largest value of all runs, for which the key must exist: the maximum of an empty list
    // cannot be read, whereas median answers 0 for one.
    const auto worst = [&](const QString &key) {
        return *std::max_element(samples[key].begin(), samples[key].end()) / 1e6;
    };

    std::printf("Medians of %d runs; the %s file is %.1f MB (MB = 2^20 bytes).\n\n", runs, editedFile.label, fileMb);

    std::printf("Typing, %d keys a place, key event to end of repaint\n", keysPerPosition);
    std::printf("%-8s | %12s | %13s | %12s\n", "caret at", "first key ms", "next keys med", "next worst");
    for (const char *name : positionNames) {
        const QString key = QLatin1StringView(name);
        std::printf("%-8s | %12.2f | %13.3f | %12.3f\n", name, ms(key + QStringLiteral("_first_ns")),
                    ms(key + QStringLiteral("_median_ns")), worst(key + QStringLiteral("_worst_ns")));
    }

    std::printf("\nPaste into the middle, until repainted\n");
    std::printf("%-9s | %10s | %11s | %9s | %11s | %10s\n", "paste MB", "units", "call ms", "total ms",
                "peak MB end", "RSS MB end");
    std::printf("%-9.1f | %10.0f | %11.1f | %9.1f | %11.1f | %10.1f\n", at(QStringLiteral("paste_bytes")) / MiB,
                at(QStringLiteral("paste_units")), ms(QStringLiteral("paste_call_ns")), ms(QStringLiteral("paste_ns")),
                mb(QStringLiteral("end_peak_kb")), mb(QStringLiteral("end_rss_kb")));

    std::printf("\nSave As after the load\n");
    std::printf("%-9s | %10s | %13s | %16s | %9s\n", "saved MB", "SaveToFile", "QFile write", "QFile write+sync",
                "xsync");
    // The last column sets the save against the plain write with its sync; 1.00 means that
    // SaveToFile took no longer than that.
    std::printf("%-9.1f | %10.1f | %13.1f | %16.1f | %9.2f\n", at(QStringLiteral("saved_bytes")) / MiB,
                ms(QStringLiteral("save_ns")), ms(QStringLiteral("write_ns")), ms(QStringLiteral("write_sync_ns")),
                ms(QStringLiteral("save_ns")) / ms(QStringLiteral("write_sync_ns")));
    // Compares the sizes only. The figure has passed through a double, which holds whole numbers
    // of this size exactly.
    if (at(QStringLiteral("saved_bytes")) != QFileInfo(path).size())
        std::fprintf(stderr, "warning: the saved file differs in size from the loaded one\n");

    const QString longPath = directory + u'/' + QLatin1StringView(longLineFile);
    generateLongLineIfMissing(longPath);
    // Needs a map of its own: this child also prints keys such as end_median_ns and
    // middle_worst_ns, which would mix with those of the edit child.
    QMap<QString, std::vector<double>> longSamples;
    for (int run = 0; run < runs; ++run) {
        const Figures figures = runChild({QStringLiteral("--child"), QStringLiteral("longline"), longPath});
        for (auto it = figures.begin(); it != figures.end(); ++it)
            longSamples[it.key()].push_back(it.value());
    }
    const auto longMs = [&](const char *key) { return median(longSamples[QLatin1StringView(key)]) / 1e6; };
    // Here too the key must have been printed by the child, since the maximum of an empty list is
    // not readable.
    const auto longWorst = [&](const char *key) {
        const std::vector<double> &values = longSamples[QLatin1StringView(key)];
        return *std::max_element(values.begin(), values.end()) / 1e6;
    };
    std::printf("\nOne line of %.2f M characters (%.1f MB), event to end of repaint; worst over all runs\n",
                median(longSamples[QStringLiteral("units")]) / 1e6, double(QFileInfo(longPath).size()) / MiB);
    std::printf("%-20s | %9s | %9s\n", "step", "median ms", "worst ms");
    std::printf("%-20s | %9.1f | %9s\n", "open to first paint", longMs("open_ns"), "");
    std::printf("%-20s | %9.2f | %9.2f\n", "key at the end", longMs("end_median_ns"), longWorst("end_worst_ns"));
    std::printf("%-20s | %9.2f | %9.2f\n", "key in the middle", longMs("middle_median_ns"), longWorst("middle_worst_ns"));
    std::printf("%-20s | %9.2f | %9.2f\n", "Right / Left", longMs("arrow_median_ns"), longWorst("arrow_worst_ns"));
    std::printf("%-20s | %9.2f | %9.2f\n", "Home / End", longMs("home_end_median_ns"), longWorst("home_end_worst_ns"));

    QMap<QString, std::vector<double>> accessibilitySamples;
    for (int run = 0; run < runs; ++run) {
        const Figures figures = runChild({QStringLiteral("--child"), QStringLiteral("a11y"), path, longPath});
        for (auto it = figures.begin(); it != figures.end(); ++it)
            accessibilitySamples[it.key()].push_back(it.value());
    }
    std::printf("\nScreen reader questions, text interface of the text area: median of %d asks, medians of the runs, us\n",
                accessibilityAsks);
    std::printf("%-20s | %-8s | %8s | %8s | %8s\n", "offset", "boundary", "at", "before", "after");
    // The bounds and the order are those of printQuestionTimes, so each cell finds the key that
    // was printed for it.
    for (int place = 0; place < 3; ++place) {
        for (int boundary = 0; boundary < 4; ++boundary) {
            std::printf("%-20s | %-8s", accessibilityPlaces[place], boundaryNames[boundary]);
            for (const char *question : questionNames) {
                // Rebuilds the child's key: place 2, line and after give a11y_2_line_after_ns. A
                // key that does not match shows as 0.0, because its list is empty.
                const QString key = QStringLiteral("a11y_%1_%2_%3_ns").arg(place).arg(QLatin1StringView(boundaryNames[boundary]), QLatin1StringView(question));
                std::printf(" | %8.1f", median(accessibilitySamples[key]) / 1e3);
            }
            std::printf("\n");
        }
    }

    std::printf("\nMemory of the %s load (process totals)\n", editedFile.label);
    std::printf("%-8s | %8s | %8s | %7s | %8s | %7s | %8s\n", "file MB", "empty MB", "peak MB", "xfile", "RSS MB",
                "xfile", "load ms");
    // The xfile columns divide by the size of the file, base memory of the empty window included:
    // 150 MB for a file of 100 MB is 1.50.
    std::printf("%-8.1f | %8.1f | %8.1f | %7.2f | %8.1f | %7.2f | %8.0f\n", fileMb, mb(QStringLiteral("empty_kb")),
                mb(QStringLiteral("peak_kb")), mb(QStringLiteral("peak_kb")) / fileMb, mb(QStringLiteral("rss_kb")),
                mb(QStringLiteral("rss_kb")) / fileMb, ms(QStringLiteral("load_ns")));
    std::fflush(stdout);

    printWholeText(directory, path, withGigabyte);

    // The runs under valgrind are by far the slowest, so they come last and only when asked for.
    if (!callgrind)
        return 0;
    std::printf("\nInstructions (callgrind Ir, inclusive) in the middle of the text\n");
    std::printf("%-7s | %9s | %14s | %12s | %12s | %12s\n", "file", "lines", "first key", "key", "Down",
                "paint");
    const std::vector<const char *> keyCostFunctions(std::begin(countedFunctions), std::end(countedFunctions));
    for (const InputFile &input : inputFiles) {
        // The same four steps at three sizes: a count that stays equal from row to row belongs to
        // a step whose cost does not grow with the text.
        const Figures figures = countInstructions(
            {QStringLiteral("keycost"), directory + u'/' + QLatin1StringView(input.file)}, keyCostFunctions);
        std::printf("%-7s | %9.0f | %14.0f | %12.0f | %12.0f | %12.0f\n", input.label,
                    figures.value(QStringLiteral("lines")), figures.value(QStringLiteral("benchFirstKey")),
                    figures.value(QStringLiteral("benchTypeKey")), figures.value(QStringLiteral("benchCaretDown")),
                    figures.value(QStringLiteral("benchRepaint")));
        std::fflush(stdout);
    }

    std::printf("\nInstructions per key (callgrind Ir, inclusive), %d keys typed in one place\n", keysInLine);
    std::printf("%-30s | %12s\n", "place", "per key");
    // The place is passed on to runLineKeys, while the label is only printed. The short-line file
    // gives the base against which the two places in the long line are read.
    const struct
    {
        const char *label;
        QString file;
        const char *place;
    } lineCases[] = {
        {"short lines (1 MB), middle", directory + u'/' + QLatin1StringView(inputFiles[0].file), "middle"},
        {"one long line, end", longPath, "end"},
        {"one long line, middle", longPath, "middle"},
    };
    for (const auto &lineCase : lineCases) {
        const Figures figures = countInstructions(
            {QStringLiteral("linekeys"), lineCase.file, QLatin1StringView(lineCase.place)}, {"benchKeysInLine"});
        std::printf("%-30s | %12.0f\n", lineCase.label, figures.value(QStringLiteral("benchKeysInLine")) / keysInLine);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // One program plays both roles, and they part before any application object exists, because a
    // process may have only one and most children need a QApplication. With too few arguments,
    // --child falls through to the option loop, which does not know it and ends in the usage text.
    if (argc >= 4 && QByteArrayView(argv[1]) == "--child") {
        // Has to be set before the QApplication is created, which chooses its platform then. With
        // the offscreen platform the children need no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("LC_ALL", "C.UTF-8");
        const QByteArrayView mode(argv[2]);
        // argc counts the program, --child and the mode as well, so 5 means two operands.
        if (mode == "edit" && argc == 5)
            return runEdit(argc, argv, QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
        if (mode == "keycost" && argc == 4)
            return runKeyCost(argc, argv, QString::fromLocal8Bit(argv[3]));
        if (mode == "longline" && argc == 4)
            return runLongLine(argc, argv, QString::fromLocal8Bit(argv[3]));
        if (mode == "a11y" && argc == 5)
            return runAccessibility(argc, argv, QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
        if (mode == "selection" && argc == 4)
            return runSelection(argc, argv, QString::fromLocal8Bit(argv[3]));
        if (mode == "copyfloor" && argc == 5)
            return runCopyFloor(QString::fromLocal8Bit(argv[3]), QByteArrayView(argv[4]) == "huge");
        if (mode == "linekeys" && argc == 5)
            return runLineKeys(argc, argv, QString::fromLocal8Bit(argv[3]), QByteArrayView(argv[4]));
        // Reached by an unknown mode or a wrong number of operands. The exit code 2 makes runChild
        // stop the parent, so a call that does not fit cannot pass for a measurement.
        std::fprintf(stderr,
                     "usage: %s --child edit FILE SCRATCH_FOLDER | --child keycost|longline|selection FILE"
                     " | --child a11y FILE LONG-LINE-FILE | --child linekeys FILE end|middle | --child copyfloor FILE small|huge\n",
                     argv[0]);
        return 2;
    }

    // The parent shows no window, so the core application is enough; it is needed for the argument
    // list and for the path under which the children are started.
    QCoreApplication app(argc, argv);
    QString directory = QDir::tempPath() + QStringLiteral("/quorvel-bench-textfile");
    int runs = 3;
    bool callgrind = false;
    bool withGigabyte = false;
    bool wholeTextOnly = false;
    const QStringList arguments = app.arguments();
    // An option that takes a value consumes the next argument by moving i on. As the last argument
    // it has no value, fails its condition and is handled like an unknown option.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--callgrind")
            callgrind = true;
        else if (arguments[i] == u"--1gb")
            withGigabyte = true;
        else if (arguments[i] == u"--whole-text")
            wholeTextOnly = true;
        else if (arguments[i] == u"--dir" && i + 1 < arguments.size())
            directory = arguments[++i];
        else if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else if (arguments[i] == u"--rest" && i + 1 < arguments.size())
            restSeconds = std::max(0, arguments[++i].toInt());
        else
            runs = 0;
    }
    // Zero also stands for a command line that was not understood: the loop sets it for an unknown
    // option, and toInt gives it for text that is not a number.
    if (runs < 1) {
        std::fprintf(stderr, "usage: %s [--dir DIR] [--runs N] [--rest SECONDS] [--callgrind] [--1gb] [--whole-text]\n", argv[0]);
        return 2;
    }
    // Checked before anything is measured, because the instruction counts come at the very end and
    // a missing program would otherwise show only after all the other runs.
    if (callgrind && QStandardPaths::findExecutable(QStringLiteral("valgrind")).isEmpty()) {
        std::fprintf(stderr, "valgrind is not installed\n");
        return 2;
    }
    return runParent(directory, runs, callgrind, withGigabyte, wholeTextOnly);
}
