// The system calls of the file layer, each made in one place (as a table of them is in
// other file layers): the test fault hook is asked first, an error from it counts as the
// system's own, and a call that a signal interrupted is made again (the stop handlers have
// no SA_RESTART, so a SIGHUP or SIGTERM interrupts whatever call is under way). Each
// returns what the system call returns, with errno set on failure.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

// The file operations of this layer, as a fault hook sees them.
enum class FileOp {
  Open,
  Read,
  Write,
  Sync,
  Close,
  Rename,
  Lock,
  SyncDirectory,
  Stat,           // stat, lstat and fstat
  ReadDirectory,  // one batch of directory entries
  Truncate,       // the position and the cut of a rewritten file
  Mode,           // permission bits and group
  Erase,
};

// ---- Faults by count (tests) ----

// Called before each of those operations; 0 lets it run, an errno value makes it fail as
// if the system had returned that error. A hook may also end the process there, which is
// how tests kill a door at the N-th step of an update. Tests only; none by default.
using FileFaultHook = int (*)(FileOp op);
void SetFileFaultHook(FileFaultHook hook);
int FileFault(FileOp op);

namespace FileCall {

int Open(const char* path, int flags, mode_t mode = 0666);  // always close-on-exec
// The same, but an open that a signal interrupted (one that waits on a slow or hung file
// system) is made again only while keepWaiting() says so; then -1 with EINTR.
int OpenWaiting(const char* path, int flags, mode_t mode, bool (*keepWaiting)());
ssize_t Read(int fd, void* into, size_t count);
ssize_t ReadAt(int fd, void* into, size_t count, off_t offset);
ssize_t Write(int fd, const void* from, size_t count);
int Sync(int fd);
int SyncDirectory(int fd);
// Never made again on EINTR: the descriptor is gone either way, and an interrupted close
// lost nothing. 0 or an errno value.
int Close(int fd);
// Closes a descriptor of something that was only read (its close can lose nothing) and
// marks it closed.
void Release(int& fd);
int Rename(const char* from, const char* to);
int Erase(const char* path);
int Stat(const char* path, struct stat* st);
int LinkStat(const char* path, struct stat* st);
int FileStat(int fd, struct stat* st);
// Whether the program's effective user may read, write or enter path (access modes R_OK,
// W_OK, X_OK), as the permission bits and the user's rights say.
int MayAccess(const char* path, int mode);
long ReadDirectory(int fd, void* into, size_t count);  // getdents64
off_t Position(int fd);
int Truncate(int fd, off_t length);
int ChangeMode(const char* path, mode_t mode);
int ChangeFileMode(int fd, mode_t mode);
int ChangeGroup(const char* path, gid_t group);
int ChangeFileGroup(int fd, gid_t group);
// Waits for an open-file-description lock. An interrupted wait is made again only while
// keepWaiting() says so (a stop signal gives it up); then the result is -1 with EINTR.
int LockWait(int fd, struct flock* lock, bool (*keepWaiting)());
// One try for an open-file-description lock, without waiting: -1 with EAGAIN or EACCES
// while another open of the file holds it.
int LockTry(int fd, struct flock* lock);

}  // namespace FileCall
