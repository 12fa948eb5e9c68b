#pragma once

#include <QByteArray>
#include <QString>

// Memory never written before, brought in a slice at a time in whichever
// pages have cost least so far in this process: the kernel's small pages or
// transparent huge pages. Where a virtual machine hands freed memory back to
// its host, a fresh huge page must be backed again and costs several times the
// small pages that fill it; on real hardware, or a guest that keeps its
// memory, it costs a fraction of them. Which holds can change while the editor
// runs, and the first huge pages a process gets may still be backed when the
// rest are not, so the slices are timed as their pages come in, and now and
// then a slice gets the other kind, less often each time.
// QUORVEL_FRESH_PAGES=small or =huge fixes the kind, for benchmarks.
//
// The advice goes to the whole block the buffer lies in, never to a part of
// it: a block cut into parts of different advice can no longer be grown in
// place. Buffers under a few MB, and blocks the allocator did not map on their
// own, are left to the kernel.
class FreshMemory
{
public:
    // [begin, begin + size) lies in `array` and has never been written: its contents are lost.
    FreshMemory(QByteArray &array, void *begin, qsizetype size);
    FreshMemory(QString &string, void *begin, qsizetype size);
    FreshMemory(const FreshMemory &) = delete;
    FreshMemory &operator=(const FreshMemory &) = delete;

    // Brings in the pages of the buffer's bytes before `end` that are not
    // there yet, so that writing them faults no more. Cheap once they are.
    void prepareBefore(const void *end);
    void prepareAll() { prepareBefore(m_begin + m_size); }
    // memcpy to `to` in the buffer, its pages brought in just ahead of the copy.
    void copy(void *to, const void *from, qsizetype count);

    // Whether a buffer advised now would get huge pages; for benchmarks.
    static bool nextBufferHuge();

private:
    FreshMemory(const void *block, void *begin, qsizetype size);
    void advise(bool huge);

    char *m_begin;
    qsizetype m_size;
    qsizetype m_prepared = 0;
    char *m_block = nullptr;  // the allocator's block, a mapping of its own
    qsizetype m_blockSize = 0;
    bool m_huge = false;
};
