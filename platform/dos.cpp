#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

FileFaultHook faultHook = nullptr;

// An error from the fault hook is taken as the system's own, so an injected EINTR is
// retried like a real one (signals interrupt calls: the handlers have no SA_RESTART).
int RetryOpen(const char* path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    int fault = FileFault(FileOp::Open);
    if (fault) errno = fault;
    fd = fault ? -1 : open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);  // no retry on EINTR: the descriptor is gone either way
  fd = -1;
}

// Looks in directory dirPath for an entry named name in any letter case; on success the
// entry's own spelling replaces name. Where several spellings exist (mural.cfg beside
// MURAL.CFG), the first in byte order (capitals first) is taken, whichever was asked for,
// so that every name of the file reaches the same one. Reads the directory into a fixed buffer.
bool MatchInDirectory(const char* dirPath, char* name, size_t nameLength) {
  int dir = RetryOpen(dirPath, O_RDONLY | O_DIRECTORY);
  if (dir < 0) return false;
  alignas(8) char entries[4096];
  char best[256];
  bool found = false;
  for (;;) {
    long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* entry = reinterpret_cast<dirent64*>(entries + at);
      if (strlen(entry->d_name) == nameLength && strncasecmp(entry->d_name, name, nameLength) == 0 &&
          (!found || memcmp(entry->d_name, best, nameLength) < 0)) {
        memcpy(best, entry->d_name, nameLength);
        found = true;
      }
      at += entry->d_reclen;
    }
  }
  close(dir);
  if (found) memcpy(name, best, nameLength);
  return found;
}

}  // namespace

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

bool HostPath(std::string_view dosName, HostPathBuffer& path) {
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
      // The file itself is looked for in every spelling even where this one exists, so that
      // two spellings of one name never lead to two files.
      bool last = end == n;
      if (last || lstat(path.data(), &st) != 0) {
        // The directory part, as a path of its own.
        char dir[kMaxHostPath];
        if (start == 0) {
          strcpy(dir, ".");
        } else {
          memcpy(dir, path.data(), start);
          dir[start == 1 ? 1 : start - 1] = '\0';
        }
        bool found = MatchInDirectory(dir, path.data() + start, length);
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

bool DosCanOpenReadWrite(std::string_view name) {
  HostPathBuffer path;
  if (!HostPath(name, path)) return false;
  int fd = RetryOpen(path.data(), O_RDWR);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0;
  close(fd);
  return ok;
}

int DosCheckWritable(std::string_view name) {
  HostPathBuffer path;
  if (!HostPath(name, path)) return DosError::kPathNotFound;
  struct stat st {};
  if (stat(path.data(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return DosError::kAccessDenied;
    if (faccessat(AT_FDCWD, path.data(), W_OK, AT_EACCESS) != 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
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
  if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0) {
    return errno == ENOENT ? DosError::kPathNotFound : DosErrorFromErrno(errno, DosError::kAccessDenied);
  }
  return 0;
}

int DosErase(std::string_view name) {
  HostPathBuffer path;
  if (!HostPath(name, path)) return DosError::kFileNotFound;
  struct stat st {};
  if (stat(path.data(), &st) != 0) return DosErrorFromErrno(errno, DosError::kFileNotFound);
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return DosError::kAccessDenied;
  if (unlink(path.data()) != 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
  return 0;
}

// ---- Number syntax ----

void NumberParser::Feed(char ch) {
  auto c = static_cast<unsigned char>(ch);
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  else if (hex_ && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  else if (hex_ && c >= 'A' && c <= 'F') digit = c - 'A' + 10;

  switch (state_) {
    case State::Start:
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        state_ = State::Sign;
        return;
      }
      [[fallthrough]];
    case State::Sign:
      if (c == '$') {
        hex_ = true;
        state_ = State::Dollar;
        return;
      }
      if (digit < 0) {
        state_ = State::Bad;
        return;
      }
      state_ = State::Digits;
      break;
    case State::Dollar:
      if (digit < 0) {
        state_ = State::Bad;
        return;
      }
      state_ = State::Digits;
      break;
    case State::Digits:
      if (digit < 0) {
        state_ = State::Bad;
        return;
      }
      break;
    case State::Bad:
      return;
  }
  magnitude_ = magnitude_ * (hex_ ? 16 : 10) + static_cast<uint64_t>(digit);
  if (magnitude_ > 0x80000000ULL) {
    overflow_ = true;
    magnitude_ = 0x80000001ULL;  // stays past the limit however many digits follow
  }
}

bool NumberParser::Valid() const {
  if (state_ != State::Digits || overflow_) return false;
  return magnitude_ <= (negative_ ? 0x80000000ULL : 0x7FFFFFFFULL);
}

int32_t NumberParser::Value() const {
  if (!Valid()) return 0;
  int64_t v = static_cast<int64_t>(magnitude_);
  return static_cast<int32_t>(negative_ ? -v : v);
}

bool ParseWholeNumber(std::string_view s, int32_t& value) {
  NumberParser p;
  for (char c : s) p.Feed(c);
  value = p.Value();
  return p.Valid();
}

int32_t ConvertNumberText(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int32_t v = 0;
  return ParseWholeNumber(s.substr(i), v) ? v : 0;
}

// ---- TextReader ----

int TextReader::Open(std::string_view dosName) {
  Close();
  error_ = 0;
  physicalEnd_ = false;
  pos_ = len_ = 0;
  HostPathBuffer path;
  if (!HostPath(dosName, path)) return DosError::kFileNotFound;
  int fd = RetryOpen(path.data(), O_RDONLY);
  if (fd < 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return DosError::kAccessDenied;
  }
  fd_ = fd;
  return 0;
}

int TextReader::Peek() {
  if (pos_ < len_) return buffer_[static_cast<size_t>(pos_)];
  if (physicalEnd_ || fd_ < 0) return -1;
  ssize_t n;
  do {
    int fault = FileFault(FileOp::Read);
    if (fault) errno = fault;
    n = fault ? -1 : read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    physicalEnd_ = true;
    if (n < 0 && error_ == 0) error_ = DosErrorFromErrno(errno, DosError::kDiskReadError);
    return -1;
  }
  pos_ = 0;
  len_ = static_cast<int>(n);
  return buffer_[0];
}

bool TextReader::Eof() {
  if (fd_ < 0) return true;
  int c = Peek();
  return c < 0 || c == 0x1A;
}

void TextReader::ReadLine(ShortString& line) {
  line.Clear();
  if (fd_ < 0 || error_) return;
  for (;;) {
    int c = Peek();
    if (c < 0 || c == 0x1A) return;  // Ctrl-Z stays: the file has ended
    Take();
    if (c == '\r') {
      if (Peek() == '\n') Take();
      return;
    }
    if (c == '\n') return;
    line.Append(static_cast<char>(c));
  }
}

void TextReader::SkipLine() {
  if (fd_ < 0 || error_) return;
  for (;;) {
    int c = Peek();
    if (c < 0 || c == 0x1A) return;
    Take();
    if (c == '\r') {
      if (Peek() == '\n') Take();
      return;
    }
    if (c == '\n') return;
  }
}

int32_t TextReader::ReadNumber() {
  if (fd_ < 0 || error_) return 0;
  int c = Peek();
  while (c >= 0 && c <= 0x20 && c != 0x1A) {
    Take();
    c = Peek();
  }
  if (c < 0 || c == 0x1A) return 0;
  NumberParser number;
  while (c > 0x20) {
    number.Feed(static_cast<char>(c));
    Take();
    c = Peek();
  }
  if (!number.Valid()) {
    if (error_ == 0) error_ = DosError::kInvalidNumericFormat;
    return 0;
  }
  SkipLine();
  return number.Value();
}

int TextReader::Close() {
  if (fd_ < 0) return error_;
  CloseFd(fd_);
  return error_;
}

// ---- TextWriter ----

int TextWriter::OpenWith(std::string_view dosName, int flags) {
  Close();
  error_ = 0;
  len_ = 0;
  HostPathBuffer path;
  if (!HostPath(dosName, path)) return error_ = DosError::kPathNotFound;
  struct stat st {};
  if (stat(path.data(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return error_ = DosError::kAccessDenied;
    if ((st.st_mode & 0222) == 0) return error_ = DosError::kAccessDenied;  // read-only, for root too
  }
  int fd = RetryOpen(path.data(), flags);
  if (fd < 0) return error_ = DosErrorFromErrno(errno, DosError::kAccessDenied);
  fd_ = fd;
  return 0;
}

int TextWriter::Create(std::string_view dosName) { return OpenWith(dosName, O_WRONLY | O_CREAT | O_TRUNC); }
int TextWriter::Append(std::string_view dosName) { return OpenWith(dosName, O_WRONLY | O_APPEND); }

int TextWriter::Rewrite(std::string_view dosName) {
  int rc = OpenWith(dosName, O_WRONLY | O_CREAT);
  cutAtClose_ = rc == 0;
  return rc;
}

void TextWriter::Write(std::string_view s) {
  if (fd_ < 0) {
    if (error_ == 0) error_ = DosError::kFileNotOpen;
    return;
  }
  for (char c : s) {
    if (len_ == static_cast<int>(buffer_.size()) && Flush() != 0) return;
    buffer_[static_cast<size_t>(len_++)] = c;
  }
}

void TextWriter::WriteLine(std::string_view s) {
  Write(s);
  Write("\r\n");
}

int TextWriter::Flush() {
  if (fd_ < 0) return error_;
  int at = 0;
  while (at < len_ && error_ == 0) {
    int fault = FileFault(FileOp::Write);
    if (fault) errno = fault;
    ssize_t n = fault ? -1 : write(fd_, buffer_.data() + at, static_cast<size_t>(len_ - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? DosErrorFromErrno(errno, DosError::kDiskWriteError) : DosError::kDiskWriteError;
      break;
    }
    at += static_cast<int>(n);
  }
  len_ = 0;
  return error_;
}

int TextWriter::Sync() {
  if (Flush() != 0) return error_;
  if (fd_ < 0) return error_;
  int rc;
  do {
    int fault = FileFault(FileOp::Sync);
    if (fault) errno = fault;
    rc = fault ? -1 : fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && error_ == 0) error_ = DosErrorFromErrno(errno, DosError::kDiskWriteError);
  return error_;
}

int TextWriter::Close() {
  if (fd_ < 0) return error_;
  Flush();
  if (cutAtClose_ && error_ == 0) {
    off_t end = lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ftruncate(fd_, end) != 0) error_ = DosErrorFromErrno(errno, DosError::kDiskWriteError);
  }
  cutAtClose_ = false;
  int error = FileFault(FileOp::Close);
  if (close(fd_) != 0 && error == 0) error = errno;
  if (error == EINTR) error = 0;  // the descriptor is gone anyway, and nothing was lost
  if (error && error_ == 0) error_ = DosErrorFromErrno(error, DosError::kDiskWriteError);
  fd_ = -1;
  return error_;
}

// ---- RecordFile ----

int RecordFile::Open(std::string_view dosName) {
  Close();
  HostPathBuffer path;
  if (!HostPath(dosName, path)) return DosError::kFileNotFound;
  int fd = RetryOpen(path.data(), O_RDWR);
  if (fd < 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
  fd_ = fd;
  return 0;
}

int RecordFile::ReadAt(int64_t offset, uint8_t* into, int count) {
  if (fd_ < 0) return DosError::kFileNotOpen;
  if (offset < 0) return DosError::kDiskReadError;
  int got = 0;
  while (got < count) {
    ssize_t n = pread(fd_, into + got, static_cast<size_t>(count - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno, DosError::kDiskReadError);
    if (n == 0) return DosError::kDiskReadError;  // past the last whole record
    got += static_cast<int>(n);
  }
  return 0;
}

int RecordFile::Close() {
  if (fd_ < 0) return 0;
  int rc = close(fd_) == 0 || errno == EINTR ? 0 : DosErrorFromErrno(errno, DosError::kDiskReadError);
  fd_ = -1;
  return rc;
}

// ---- Faults by count ----

void SetFileFaultHook(FileFaultHook hook) { faultHook = hook; }
int FileFault(FileOp op) { return faultHook ? faultHook(op) : 0; }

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
  int fd = RetryOpen(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return 0;
  int error;
  do {
    error = FileFault(FileOp::SyncDirectory);
    if (error == 0 && fsync(fd) != 0) error = errno;
  } while (error == EINTR);
  close(fd);
  if (error == EIO || error == ENOSPC || error == EDQUOT) return DosError::kDiskWriteError;
  return 0;
}

}  // namespace

int DosReplaceFile(std::string_view source, std::string_view target) {
  HostPathBuffer from, to;
  if (!HostPath(source, from)) return DosError::kFileNotFound;
  if (!HostPath(target, to)) return DosError::kFileNotFound;
  struct stat st {};
  if (stat(to.data(), &st) != 0) return DosErrorFromErrno(errno, DosError::kFileNotFound);
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return DosError::kAccessDenied;
  // The group first (a change of group may clear bits that the chmod then sets); where
  // this user is no member of it, the permission bits alone still serve the others.
  if (chown(from.data(), static_cast<uid_t>(-1), st.st_gid) != 0) {
  }
  if (chmod(from.data(), st.st_mode & 0777) != 0) return DosErrorFromErrno(errno, DosError::kAccessDenied);
  int error;
  do {
    error = FileFault(FileOp::Rename);
    if (error == 0 && rename(from.data(), to.data()) != 0) error = errno;
  } while (error == EINTR);
  if (error) return DosErrorFromErrno(error, DosError::kAccessDenied);
  return SyncDirectoryOf(to.data());
}
