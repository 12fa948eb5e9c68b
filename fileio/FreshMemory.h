#pragma once

#include <QtGlobal>

// Memory never written before, made ready a slice at a time, each slice in
// whichever pages have cost least so far in this process: the kernel's small
// pages or transparent huge pages. Where a virtual machine hands freed memory
// back to its host, a fresh huge page must be backed again and costs several
// times the small pages that fill it; on real hardware, or a guest that keeps
// its memory, it costs a fraction of them. Which holds can change while the
// editor runs, and the first huge pages a process gets may still be backed
// when the rest are not, so each slice is timed as its pages come in, and the
// kind that lost is tried again now and then, less often each time it loses.
// QUORVEL_FRESH_PAGES=small or =huge fixes the kind, for benchmarks.
//
// Buffers under a few MB are left to the kernel.
class FreshMemory
{
public:
    // [begin, begin + size) has never been written: its contents are lost.
    FreshMemory(void *begin, qsizetype size);
    FreshMemory(const FreshMemory &) = delete;
    FreshMemory &operator=(const FreshMemory &) = delete;

    // Brings in the pages of the buffer's bytes before `end` that are not
    // there yet, so that writing them faults no more. Cheap once they are.
    void prepareBefore(const void *end);
    void prepareAll() { prepareBefore(m_begin + m_size); }
    // memcpy to `to` in the buffer, its pages brought in a few MB ahead of the copy.
    void copy(void *to, const void *from, qsizetype count);

    // Whether the next slice would get huge pages; for benchmarks.
    static bool nextSliceHuge();

private:
    char *m_begin;
    qsizetype m_size;
    qsizetype m_prepared = 0;
};
