#include "platform/filelock.h"

#include <cerrno>

#include "platform/dos.h"
#include "platform/dosnames.h"
#include "platform/filecalls.h"
#include "platform/process.h"

namespace {

// A new lock file made as shareable as the file it guards (the process's umask would
// otherwise keep the other nodes' users out of it). Best effort: the lock works either way
// for this user, who keeps read and write.
void ShareLike(int fd, std::string_view shareLike) {
  HostPathBuffer model;
  struct stat st {};
  if (shareLike.empty() || !HostPath(shareLike, model) || FileCall::Stat(model.data(), &st) != 0) return;
  if (FileCall::ChangeFileGroup(fd, st.st_gid) != 0) {
    // not a member of that group: the bits alone still serve the others
  }
  FileCall::ChangeFileMode(fd, (st.st_mode & 0666) | 0600);
}

}  // namespace

int FileLock::Acquire(std::string_view dosName, std::string_view shareLike) {
  Release();
  HostPathBuffer path;
  if (!HostPath(dosName, path, NameMatch::OwnFile)) return DosError::kPathNotFound;
  int fd = FileCall::Open(path.data(), O_RDWR | O_CREAT | O_EXCL, 0666);
  bool created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = FileCall::Open(path.data(), O_RDWR | O_CREAT, 0666);  // there already (or just gone)
  if (fd < 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
  if (created) {
    NoteNameCreated(path.data());
    ShareLike(fd, shareLike);
  }

  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
  // Signals interrupt the wait (no SA_RESTART); only a stop gives it up.
  if (FileCall::LockWait(fd, &lock, [] { return !StopRequested(); }) != 0) {
    int error = errno;
    FileCall::Close(fd);
    return error == EINTR ? kLockStopped : DosErrorFromErrno(error, DosError::kAccessDenied);
  }
  fd_ = fd;
  return 0;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  FileCall::Close(fd_);  // closing the description that holds the lock releases it
  fd_ = -1;
}
