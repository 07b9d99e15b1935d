#include "platform/dos/filelock.h"

#include <cerrno>

#include "platform/system/clock.h"
#include "platform/dos/dos.h"
#include "platform/dos/dosnames.h"
#include "platform/dos/filecalls.h"
#include "platform/system/process.h"

namespace {

// The sleeps between two tries for a held lock: short at first, since an update holds it
// for milliseconds, and longer for a holder that takes its time.
constexpr uint64_t kFirstPauseMs = 1;
constexpr uint64_t kLastPauseMs = 32;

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

int FileLock::Acquire(std::string_view dosName, std::string_view shareLike, bool (*keepWaiting)()) {
  Release();
  HostPathBuffer path;
  if (!HostPath(dosName, path, NameMatch::OwnFile)) return DosError::kPathNotFound;
  // Never through a link: a planted one would have the door create or lock a file wherever
  // it points.
  int fd;
  int error = DosOpenRegular(path.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, fd);
  bool created = error == 0;
  if (!created && errno == EEXIST) error = DosOpenRegular(path.data(), O_RDWR | O_CREAT | O_NOFOLLOW, fd);  // there already (or just gone)
  if (error) return error;
  if (created) {
    NoteNameCreated(path.data());
    ShareLike(fd, shareLike);
  }

  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
  // Tried again and again with short pauses until the limit, rather than one wait in the
  // kernel that nothing but a signal could end.
  uint64_t deadline = Clock().MonotonicMs() + kLockWaitLimitMs;
  uint64_t pause = kFirstPauseMs;
  while (FileCall::LockTry(fd, &lock) != 0) {
    int result = errno == EAGAIN || errno == EACCES ? 0 : DosErrorFromErrno(errno, DosError::kAccessDenied);
    uint64_t now = Clock().MonotonicMs();
    if (result == 0 && (StopRequested() || (keepWaiting && !keepWaiting()))) result = kLockStopped;
    if (result == 0 && now >= deadline) result = kLockBusy;
    if (result != 0) {
      FileCall::Close(fd);
      return result;
    }
    // The program's ordinary pause: the screen and the caller's line are brought up to date
    // (the caller sees the echo of the line's last keys), and a stop signal ends the
    // program at once, as in every other wait.
    Delay(static_cast<int>(pause < deadline - now ? pause : deadline - now));
    if (pause < kLastPauseMs) pause *= 2;
  }
  fd_ = fd;
  return 0;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  FileCall::Close(fd_);  // closing the description that holds the lock releases it
  fd_ = -1;
}
