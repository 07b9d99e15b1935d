/*
 * Passes file system calls through one retry loop, which asks an optional hook for a fault before
 * each attempt and repeats an attempt that ends in EINTR. Callers see the usual convention of -1
 * with errno set, whether the kernel or the hook caused the failure. Closing stands apart: it is
 * tried once and hands back the error number itself. The hook is shared by the whole process and
 * stays in force until it is replaced.
 */
#include "platform/dos/filecalls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Sizes, offsets and inode numbers past 32 bits on 32-bit machines too (a folder on XFS,
// btrfs or NFS has inode numbers above 2^32, which a 32-bit stat cannot report): the build
// asks for the 64-bit forms.
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits (build with -D_FILE_OFFSET_BITS=64)");
static_assert(sizeof(ino_t) == 8, "ino_t must be 64 bits (build with -D_FILE_OFFSET_BITS=64)");

namespace {

FileFaultHook faultHook = nullptr;

bool Always() { return true; }

// The one loop: ask the hook, make the call, make it again after a signal.
template <typename Call>
auto Robust(FileOp op, Call call, bool (*retryInterrupted)() = Always) -> decltype(call()) {
  for (;;) {
    // A fault leaves this -1 in place, so with errno set it looks just like a failed system call.
    // The hook is asked again on each turn: one that answers EINTR once tests the retry, one that
    // always does keeps the loop going under Always.
    decltype(call()) rc = -1;
    if (int fault = FileFault(op)) {
      errno = fault;
    } else {
      rc = call();
    }
    if (rc >= 0 || errno != EINTR) return rc;
    if (!retryInterrupted()) {
      errno = EINTR;  // whatever the test for a stop did to it
      return rc;
    }
  }
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) { faultHook = hook; }
int FileFault(FileOp op) { return faultHook ? faultHook(op) : 0; }

namespace FileCall {

int Open(const char* path, int flags, mode_t mode) {
  // O_CLOEXEC keeps the descriptor from leaking into a program started by exec.
  return Robust(FileOp::Open, [&] { return open(path, flags | O_CLOEXEC, mode); });
}

int OpenWaiting(const char* path, int flags, mode_t mode, bool (*keepWaiting)()) {
  return Robust(FileOp::Open, [&] { return open(path, flags | O_CLOEXEC, mode); }, keepWaiting);
}

ssize_t Read(int fd, void* into, size_t count) {
  return Robust(FileOp::Read, [&] { return read(fd, into, count); });
}

ssize_t ReadAt(int fd, void* into, size_t count, off_t offset) {
  return Robust(FileOp::Read, [&] { return pread(fd, into, count, offset); });
}

ssize_t Write(int fd, const void* from, size_t count) {
  return Robust(FileOp::Write, [&] { return write(fd, from, count); });
}

int Sync(int fd) {
  return Robust(FileOp::Sync, [&] { return fsync(fd); });
}

int SyncDirectory(int fd) {
  return Robust(FileOp::SyncDirectory, [&] { return fsync(fd); });
}

int Close(int fd) {
  // A fault is only noted and the descriptor is closed regardless, so a test leaks none. EINTR
  // counts as success and is not retried: Linux has freed the number by then, and a second close
  // could hit a file opened since.
  int error = FileFault(FileOp::Close);
  if (close(fd) != 0 && error == 0) error = errno;
  return error == EINTR ? 0 : error;
}

// Setting fd to -1 makes a second Release harmless. The close error is dropped and errno may
// change, so save errno first, as SyncDirectoryOf does.
void Release(int& fd) {
  if (fd >= 0) Close(fd);
  fd = -1;
}

int Rename(const char* from, const char* to) {
  return Robust(FileOp::Rename, [&] { return rename(from, to); });
}

int Erase(const char* path) {
  return Robust(FileOp::Erase, [&] { return unlink(path); });
}

int Stat(const char* path, struct stat* st) {
  return Robust(FileOp::Stat, [&] { return stat(path, st); });
}

int LinkStat(const char* path, struct stat* st) {
  return Robust(FileOp::Stat, [&] { return lstat(path, st); });
}

int MayAccess(const char* path, int mode) {
  // AT_EACCESS tests the effective user and group, as an open would; plain access tests the real
  // ones.
  return Robust(FileOp::Stat, [&] { return faccessat(AT_FDCWD, path, mode, AT_EACCESS); });
}

int FileStat(int fd, struct stat* st) {
  return Robust(FileOp::Stat, [&] { return fstat(fd, st); });
}

long ReadDirectory(int fd, void* into, size_t count) {
  return Robust(FileOp::ReadDirectory, [&] { return syscall(SYS_getdents64, fd, into, count); });
}

off_t Position(int fd) {
  // Shares its operation with Truncate, so a fault set for that one fails this too.
  return Robust(FileOp::Truncate, [&] { return lseek(fd, 0, SEEK_CUR); });
}

int Truncate(int fd, off_t length) {
  return Robust(FileOp::Truncate, [&] { return ftruncate(fd, length); });
}

int ChangeMode(const char* path, mode_t mode) {
  return Robust(FileOp::Mode, [&] { return chmod(path, mode); });
}

int ChangeFileMode(int fd, mode_t mode) {
  return Robust(FileOp::Mode, [&] { return fchmod(fd, mode); });
}

int ChangeGroup(const char* path, gid_t group) {
  return Robust(FileOp::Mode, [&] { return chown(path, static_cast<uid_t>(-1), group); });
}

int ChangeFileGroup(int fd, gid_t group) {
  return Robust(FileOp::Mode, [&] { return fchown(fd, static_cast<uid_t>(-1), group); });
}

int LockTry(int fd, struct flock* lock) {
  return Robust(FileOp::Lock, [&] { return fcntl(fd, F_OFD_SETLK, lock); });
}

int LockWait(int fd, struct flock* lock, bool (*keepWaiting)()) {
  return Robust(FileOp::Lock, [&] { return fcntl(fd, F_OFD_SETLKW, lock); }, keepWaiting);
}

}  // namespace FileCall
