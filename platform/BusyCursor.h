#pragma once

#include <QtGlobal>

// The busy cursor, shown while it lives, for a file command or a paste that
// will take longer than a moment. The editor has one thread, so the cursor is sent to
// the window system at once, before the work starts.
class BusyCursor
{
public:
    // A file or a text of about this size takes long enough to notice.
    static constexpr qint64 NoticeableBytes = qint64(8) << 20;

    explicit BusyCursor(qint64 bytes);
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_shown = false;
};
