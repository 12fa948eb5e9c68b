#pragma once

#include <QClipboard>
#include <QMimeData>

#include <memory>

// The clipboard's contents, read without letting the program that owns it
// freeze the editor. Qt waits for an X11 owner for seconds on end, and grows
// a large transfer in steps that take several times its size; here another
// program's text is read on a connection of its own, with the busy cursor,
// under a deadline that only a steady flow of data moves on: an owner that
// does not answer, or stalls a transfer, costs about a second and counts as
// no text. A large paste takes about three times its text in memory.
namespace ClipboardOwner {

class Contents
{
public:
    Contents() = default;
    explicit Contents(const QMimeData *qtData) : m_qtData(qtData) {}
    explicit Contents(std::unique_ptr<QMimeData> read) : m_read(std::move(read)) {}

    // Null when there is nothing to paste.
    const QMimeData *data() const { return m_read ? m_read.get() : m_qtData; }

private:
    const QMimeData *m_qtData = nullptr;
    std::unique_ptr<QMimeData> m_read;
};

// What the clipboard (or the X11 primary selection) holds: this editor's own
// data as it is, another program's text as read from it, or nothing.
Contents read(QClipboard::Mode mode = QClipboard::Clipboard);
// Whether it holds text, asked as cheaply and under the same deadline.
bool hasText(QClipboard::Mode mode = QClipboard::Clipboard);

}
