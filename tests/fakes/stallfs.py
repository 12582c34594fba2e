#!/usr/bin/python3
# A read-only pass-through FUSE file system over ROOT whose reads of files named
# stall-* wait, as a disk that has stopped answering, until GATE (a FIFO) is
# opened: a byte written to it, or its last writer gone. Every other read
# answers at once.
# usage: stallfs.py ROOT MOUNTPOINT GATE   (python3-fusepy; unmount with fusermount -u)
import errno, fcntl, os, sys
from fusepy import FUSE, FuseOSError, Operations


def wait_at_gate(gate):
    fd = os.open(gate, os.O_RDONLY | os.O_NONBLOCK)
    try:
        fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
        os.read(fd, 1)
    finally:
        os.close(fd)


class Stalling(Operations):
    def __init__(self, root, gate):
        self.root, self.gate = root, gate

    def _p(self, path):
        return os.path.join(self.root, path.lstrip('/'))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._p(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return {k: getattr(st, k) for k in ('st_atime', 'st_ctime', 'st_gid', 'st_mode', 'st_mtime',
                                            'st_nlink', 'st_size', 'st_uid', 'st_ino')}

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self._p(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return os.open(self._p(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        if os.path.basename(path).startswith('stall-'):
            wait_at_gate(self.gate)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        return os.close(fh)


if __name__ == '__main__':
    FUSE(Stalling(sys.argv[1], sys.argv[3]), sys.argv[2], foreground=True, nothreads=False,
         ro=True, direct_io=True)
