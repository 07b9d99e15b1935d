#include "platform/dos/dos.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/dosnames.h"
#include "platform/dos/filecalls.h"
#include "platform/system/process.h"

int DosErrorFromErrno(int error, int fallback) {
  switch (error) {
    case ENOENT: return DosError::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosError::kPathNotFound;
    case EMFILE:
    case ENFILE: return DosError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case EBUSY: return DosError::kAccessDenied;
    case EBADF: return DosError::kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DosError::kDiskWriteError;
    default: return fallback;
  }
}

bool HostPath(std::string_view dosName, HostPathBuffer& path, NameMatch match) {
  if (dosName.empty() || dosName.size() >= path.size() - 2) return false;
  size_t n = 0;
  for (char c : dosName) path[n++] = c == '\\' ? '/' : c;
  path[n] = '\0';
  if (memchr(path.data(), '\0', n)) return false;  // a NUL inside the name: DOS rejects it

  // Walk the components; each one that does not exist as spelled is looked for in any case.
  size_t start = path[0] == '/' ? 1 : 0;
  while (start < n) {
    size_t end = start;
    while (end < n && path[end] != '/') ++end;
    size_t length = end - start;
    if (length > 0 && !(length == 1 && path[start] == '.') && !(length == 2 && path[start] == '.' && path[start + 1] == '.')) {
      char saved = path[end];
      path[end] = '\0';
      struct stat st {};
      bool last = end == n;
      // A file named in any case whose name exists in two spellings (mural.cfg beside
      // MURAL.CFG) is always the same one of them, whichever spelling asked.
      if (last && match == NameMatch::AnyCase) {
        bool found = MatchPreferredSpelling(path.data(), start, end);
        path[end] = saved;
        if (!found) return true;  // the rest stays as given
      } else if (FileCall::LinkStat(path.data(), &st) != 0) {
        bool found = match == NameMatch::OwnFile && last ? MatchLowerOrUpper(path.data(), start, end)
                                                         : MatchAnyCase(path.data(), start, end);
        path[end] = saved;
        if (!found) return true;  // the rest stays as given
      } else {
        path[end] = saved;
      }
    }
    start = end + 1;
  }
  return true;
}

int DosOpenRegular(const char* hostPath, int flags, int& fd, int fallback) {
  // O_NONBLOCK has no effect on a regular file, so it stays set once the file is known.
  fd = FileCall::OpenWaiting(hostPath, flags | O_NONBLOCK | O_NOCTTY, 0666, [] {
    HaltIfStopped();
    return true;
  });
  if (fd < 0) {
    int error = errno;
    // An open that follows no link fails on one with ELOOP, which the table reads as a path
    // that cannot be found; the file is there, and is refused for what it is.
    struct stat st {};
    if (error == ELOOP && (flags & O_NOFOLLOW) && FileCall::LinkStat(hostPath, &st) == 0 && S_ISLNK(st.st_mode))
      return DosError::kAccessDenied;
    return DosErrorFromErrno(error, fallback);
  }
  struct stat st {};
  if (FileCall::FileStat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    FileCall::Release(fd);
    return DosError::kAccessDenied;
  }
  return 0;
}

bool DosCanOpenReadWrite(std::string_view name) {
  HostPathBuffer path;
  int fd;
  if (!HostPath(name, path) || DosOpenRegular(path.data(), O_RDWR, fd) != 0) return false;
  struct stat st {};
  bool ok = FileCall::FileStat(fd, &st) == 0 && (st.st_mode & 0222) != 0;
  FileCall::Release(fd);
  return ok;
}

int DosCheckWritableNoLink(std::string_view name) {
  HostPathBuffer path;
  struct stat st {};
  if (HostPath(name, path) && FileCall::LinkStat(path.data(), &st) == 0 && S_ISLNK(st.st_mode))
    return DosError::kAccessDenied;
  return DosCheckWritable(name);
}

int DosCheckWritable(std::string_view name) {
  HostPathBuffer path;
  if (!HostPath(name, path)) return DosError::kPathNotFound;
  struct stat st {};
  if (FileCall::Stat(path.data(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return DosError::kAccessDenied;
    if (FileCall::MayAccess(path.data(), W_OK) != 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
    return 0;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno, DosError::kPathNotFound);
  // A new file: its folder must exist and take new entries.
  char folder[kMaxHostPath];
  const char* slash = strrchr(path.data(), '/');
  if (slash == nullptr) {
    strcpy(folder, ".");
  } else {
    size_t length = slash == path.data() ? 1 : static_cast<size_t>(slash - path.data());
    memcpy(folder, path.data(), length);
    folder[length] = '\0';
  }
  if (FileCall::MayAccess(folder, W_OK | X_OK) != 0) {
    return errno == ENOENT ? DosError::kPathNotFound : DosErrorFromErrno(errno, DosError::kAccessDenied);
  }
  return 0;
}

int DosErase(std::string_view name) {
  HostPathBuffer path;
  if (!HostPath(name, path)) return DosError::kFileNotFound;
  struct stat st {};
  if (FileCall::Stat(path.data(), &st) != 0) return DosErrorFromErrno(errno, DosError::kFileNotFound);
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return DosError::kAccessDenied;
  if (FileCall::Erase(path.data()) != 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
  NoteNameRemoved(path.data());
  return 0;
}

// ---- RecordFile ----

int RecordFile::Open(std::string_view dosName) {
  Close();
  HostPathBuffer path;
  if (!HostPath(dosName, path)) return DosError::kFileNotFound;
  return DosOpenRegular(path.data(), O_RDWR, fd_);
}

int RecordFile::ReadAt(int64_t offset, uint8_t* into, int count) {
  if (fd_ < 0) return DosError::kFileNotOpen;
  if (offset < 0) return DosError::kDiskReadError;
  int got = 0;
  while (got < count) {
    ssize_t n = FileCall::ReadAt(fd_, into + got, static_cast<size_t>(count - got), offset + got);
    if (n < 0) return DosErrorFromErrno(errno, DosError::kDiskReadError);
    if (n == 0) return DosError::kDiskReadError;  // past the last whole record
    got += static_cast<int>(n);
  }
  return 0;
}

int RecordFile::Close() {
  if (fd_ < 0) return 0;
  int error = FileCall::Close(fd_);
  int rc = error ? DosErrorFromErrno(error, DosError::kDiskReadError) : 0;
  fd_ = -1;
  return rc;
}

// ---- Replacing a file ----

namespace {

// Forces the directory that holds path to disk, so that a rename in it survives a crash.
// File systems that cannot sync a directory say so with EINVAL and the like; only a
// real write error counts.
int SyncDirectoryOf(const char* path) {
  char dir[kMaxHostPath];
  const char* slash = strrchr(path, '/');
  if (!slash) {
    strcpy(dir, ".");
  } else {
    size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    memcpy(dir, path, n);
    dir[n] = '\0';
  }
  int fd = FileCall::Open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return 0;
  int error = FileCall::SyncDirectory(fd) == 0 ? 0 : errno;
  FileCall::Release(fd);
  if (error == EIO || error == ENOSPC || error == EDQUOT) return DosError::kDiskWriteError;
  return 0;
}

}  // namespace

int DosReplaceFile(std::string_view source, std::string_view target) {
  HostPathBuffer from, to;
  if (!HostPath(source, from)) return DosError::kFileNotFound;
  if (!HostPath(target, to)) return DosError::kFileNotFound;
  struct stat st {};
  if (FileCall::Stat(to.data(), &st) != 0) return DosErrorFromErrno(errno, DosError::kFileNotFound);
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return DosError::kAccessDenied;
  if (FileCall::Rename(from.data(), to.data()) != 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
  NoteNameRemoved(from.data());
  return SyncDirectoryOf(to.data());
}
