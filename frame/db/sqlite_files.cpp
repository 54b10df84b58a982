// SQLite's file locks taken as open-file-description locks, and a host's claim on a data file.
//
// SQLite's unix layer locks with POSIX record locks, and those belong to the process: closing
// any descriptor of a file drops every lock the process holds on it. A folder dialog that probes
// the data file, a report saved beside it, any plain open and close of the file, its -wal or its
// -shm in this process would then let another process find the database unused, checkpoint it
// and delete the log this process still writes to (a save then lives only in a deleted file).
// Open-file-description (OFD) locks belong to the descriptor they were taken on and end only
// when its last duplicate closes. Against other processes they conflict exactly as POSIX locks
// do, so a sqlite3 shell or any other SQLite program stays excluded as before.
//
// SQLite shares one lock state per file among the connections of a process and makes each
// change through the descriptor of whichever connection causes it: the first reader locks
// through its own descriptor, the last one to leave unlocks through another. That is right for
// locks owned by the process, wrong for locks owned by a descriptor. So the lock bytes of a
// database file go through one descriptor per file of our own, held while any of them is locked.
// The -shm file needs nothing of the kind: SQLite keeps one descriptor of it per process.
#include "frame/db/sqlite_files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "frame/db/connection.h"
#include "frame/db/db_internal.h"

#ifndef F_OFD_SETLK
#error "open-file-description locks (Linux 3.15) are needed"
#endif

namespace {

// SQLite's lock bytes of a database file: the pending byte, the reserved byte and the 510 shared
// bytes, from 1 GiB on. The page holding them is never used for data.
constexpr off_t kDbLockFirst = 0x40000000;
constexpr int kDbLockBytes = 512;
// The host's claim: the next byte, which SQLite never locks.
constexpr off_t kClaimByte = kDbLockFirst + kDbLockBytes;

// SQLite keeps descriptors 0-2 free of database files, so that a stray write to stdout or stderr
// cannot land in one; ours too.
constexpr int kLowestFd = 3;

using Fcntl = int (*)(int, int, ...);
Fcntl realFcntl = ::fcntl;

// This process's locks on the lock bytes of one database file.
struct FileLocks {
  int fd = -1;                     // the descriptor that holds them (ours)
  std::bitset<kDbLockBytes> held;  // the bytes locked through it
  int waiting = 0;                 // blocking requests under way on it
};
std::mutex locksMutex;
std::map<std::pair<dev_t, ino_t>, FileLocks> locksByFile;

// A lock request on SQLite's lock bytes of a database file (or its release of all of them).
bool onDbLockBytes(const struct flock& l) {
  if (l.l_whence != SEEK_SET) return false;
  if (l.l_type == F_UNLCK && l.l_start == 0 && l.l_len == 0) return true;
  return l.l_start >= kDbLockFirst && l.l_len > 0 && l.l_start + l.l_len <= kDbLockFirst + kDbLockBytes;
}

void markHeld(FileLocks& f, const struct flock& l, bool held) {
  if (l.l_len == 0) {  // from l_start to the end: all of them
    held ? f.held.set() : f.held.reset();
    return;
  }
  for (off_t b = l.l_start - kDbLockFirst; b < l.l_start - kDbLockFirst + l.l_len; ++b)
    f.held.set(std::size_t(b), held);
}

int movedAbove2(int fd) {
  if (fd < 0 || fd >= kLowestFd) return fd;
  const int moved = realFcntl(fd, F_DUPFD_CLOEXEC, kLowestFd);
  const int e = errno;
  close(fd);
  errno = e;
  return moved;
}

// A descriptor of our own for the file behind `fd`: a duplicate, or, when `fd` is read-only (a
// read-only connection locked first), the file opened again for writing where that is allowed,
// so that a writer of this process can take its write locks on it later.
int ownDescriptor(int fd) {
  const int flags = realFcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int rw = movedAbove2(open(self.c_str(), O_RDWR | O_CLOEXEC));
    if (rw >= 0) return rw;
  }
  return realFcntl(fd, F_DUPFD_CLOEXEC, kLowestFd);
}

void forget(std::map<std::pair<dev_t, ino_t>, FileLocks>::iterator it) {
  const int e = errno;
  close(it->second.fd);
  locksByFile.erase(it);
  errno = e;
}

int lockRequest(int fd, int cmd, struct flock* request) {
  struct flock l = *request;
  l.l_pid = 0;  // required by OFD requests
  const int ofdCmd = cmd == F_SETLK ? F_OFD_SETLK : cmd == F_SETLKW ? F_OFD_SETLKW : F_OFD_GETLK;
  if (!onDbLockBytes(l)) {
    const int r = realFcntl(fd, ofdCmd, &l);
    if (r == 0 && cmd == F_GETLK) *request = l;
    return r;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  std::unique_lock<std::mutex> guard(locksMutex);
  auto it = locksByFile.find({st.st_dev, st.st_ino});
  if (cmd == F_GETLK) {
    // Against our own descriptor: this process's locks do not conflict with each other.
    const int r = realFcntl(it == locksByFile.end() ? fd : it->second.fd, F_OFD_GETLK, &l);
    if (r == 0) *request = l;
    return r;
  }
  if (l.l_type == F_UNLCK) {
    if (it == locksByFile.end()) return 0;  // nothing held
    if (realFcntl(it->second.fd, F_OFD_SETLK, &l) != 0) return -1;
    markHeld(it->second, l, false);
    if (it->second.held.none() && it->second.waiting == 0) forget(it);
    return 0;
  }
  // As a POSIX lock would: no write lock through a descriptor open for reading only.
  if (l.l_type == F_WRLCK) {
    const int flags = realFcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return -1;
    }
  }
  if (it == locksByFile.end()) {
    FileLocks f;
    f.fd = ownDescriptor(fd);
    if (f.fd < 0) return -1;
    it = locksByFile.emplace(std::make_pair(st.st_dev, st.st_ino), f).first;
  }
  FileLocks& f = it->second;
  int r;
  if (ofdCmd == F_OFD_SETLKW) {
    ++f.waiting;
    guard.unlock();
    r = realFcntl(f.fd, F_OFD_SETLKW, &l);
    const int e = errno;
    guard.lock();
    --f.waiting;
    errno = e;
  } else {
    r = realFcntl(f.fd, F_OFD_SETLK, &l);
  }
  if (r == 0) markHeld(f, l, true);
  if (f.held.none() && f.waiting == 0) forget(it);
  return r;
}

// SQLite's fcntl: lock requests as OFD requests, everything else as it was.
int sqliteFcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);  // as the C library's own fcntl reads its argument
  va_end(ap);
  if (cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK) return lockRequest(fd, cmd, static_cast<struct flock*>(arg));
  return realFcntl(fd, cmd, arg);
}

}  // namespace

namespace vnd_db_detail {

void installSqliteFileLocks() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall || !vfs->xGetSystemCall) return;
    // All of SQLite's unix layers ("unix", "unix-excl", ...) share this table.
    if (auto current = vfs->xGetSystemCall(vfs, "fcntl")) realFcntl = reinterpret_cast<Fcntl>(current);
    installed = vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&sqliteFcntl)) == SQLITE_OK;
  });
  if (!installed) throw EDbError("SQLite: cannot take the file locks per descriptor (no unix file layer)");
}

}  // namespace vnd_db_detail

SqliteFileClaim::SqliteFileClaim(const std::string& path) {
  // The claim's descriptor closes with the claim: SQLite's locks must not depend on it.
  vnd_db_detail::installSqliteFileLocks();
  short kind = F_WRLCK;
  fd_ = movedAbove2(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd_ = movedAbove2(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    kind = F_RDLCK;
  }
  if (fd_ < 0) throw EDbError("Cannot open " + path + ": " + std::strerror(errno));
  struct flock l {};
  l.l_type = kind;
  l.l_whence = SEEK_SET;
  l.l_start = kClaimByte;
  l.l_len = 1;
  if (::fcntl(fd_, F_OFD_SETLK, &l) != 0) {
    const int e = errno;
    close(fd_);
    fd_ = -1;
    if (e == EAGAIN || e == EACCES) throw EDbError(path + " is in use by another program", DbErrorKind::Busy);
    throw EDbError("Cannot lock " + path + ": " + std::strerror(e));
  }
}

SqliteFileClaim::~SqliteFileClaim() {
  if (fd_ >= 0) close(fd_);
}
