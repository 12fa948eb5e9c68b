#!/usr/bin/python3
"""A FUSE file system of one folder, for the editor's tests.

  stalled_fs.py MOUNTPOINT READS-LOG

notes.txt reads at once. "stalled" and "stalled.txt" answer every question
about themselves, but a read of what they hold never returns: each such read
is logged to READS-LOG, one path a line, and then waits for good.
"""

import errno
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

NOTES = b'notes\r\n'
STALLED = ('/stalled', '/stalled.txt')


class Stalled(Operations):
    def __init__(self, reads_log):
        self.reads_log = reads_log

    def getattr(self, path, fh=None):
        if path == '/':
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == '/notes.txt':
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=len(NOTES))
        if path in STALLED:
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=4096)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return ['.', '..', 'notes.txt'] + [name[1:] for name in STALLED]

    def read(self, path, size, offset, fh):
        if path in STALLED:
            with open(self.reads_log, 'a') as log:
                log.write(path + '\n')
            while True:
                time.sleep(60)
        return NOTES[offset:offset + size]


if __name__ == '__main__':
    FUSE(Stalled(sys.argv[2]), sys.argv[1], foreground=True, allow_other=True)
