#include "platform/filelock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/process.h"

int FileLock::Acquire(std::string_view dosName) {
  Release();
  HostPathBuffer path;
  if (!HostPath(dosName, path)) return DosError::kPathNotFound;
  if (int fault = FileFault(FileOp::Open)) return DosErrorFromErrno(fault, DosError::kAccessDenied);
  int fd;
  do fd = open(path.data(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);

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
