#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/process.h"

namespace {

// A new lock file made as shareable as the file it guards (the process's umask would
// otherwise keep the other nodes' users out of it). Best effort: the lock works either way
// for this user, who keeps read and write.
void ShareLike(int fd, std::string_view shareLike) {
  HostPathBuffer model;
  struct stat st {};
  if (shareLike.empty() || !HostPath(shareLike, model) || stat(model.data(), &st) != 0) return;
  if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // not a member of that group: the bits alone still serve the others
  }
  fchmod(fd, (st.st_mode & 0666) | 0600);
}

}  // namespace

int FileLock::Acquire(std::string_view dosName, std::string_view shareLike) {
  Release();
  HostPathBuffer path;
  if (!HostPath(dosName, path)) return DosError::kPathNotFound;
  int fd;
  bool created = false;
  for (;;) {
    // An injected error counts as the system's own; EINTR is retried like a real one.
    if (int fault = FileFault(FileOp::Open)) {
      if (fault == EINTR) continue;
      return DosErrorFromErrno(fault, DosError::kAccessDenied);
    }
    fd = open(path.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) break;
    fd = open(path.data(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);  // there already (or just gone)
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
  if (created) ShareLike(fd, shareLike);

  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
  for (;;) {
    int error = FileFault(FileOp::Lock);
    if (error == 0 && fcntl(fd, F_OFD_SETLKW, &lock) == 0) break;
    if (error == 0) error = errno;
    // Signals interrupt the wait (no SA_RESTART); only a stop gives it up.
    if (error == EINTR && !StopRequested()) continue;
    close(fd);
    return error == EINTR ? kLockStopped : DosErrorFromErrno(error, DosError::kAccessDenied);
  }
  fd_ = fd;
  return 0;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the description that holds the lock releases it
  fd_ = -1;
}
