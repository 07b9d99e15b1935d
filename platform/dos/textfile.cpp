/*
 * Parses signed 32-bit numbers one character at a time, and reads and writes text files through
 * fixed buffers. When reading, lines, numbers and the end-of-file test look at the next byte with
 * Peek, which refills the buffer, and move past it with Take. When writing, Write collects bytes,
 * Flush hands them to the system, and Sync and Close build on Flush. Reader and writer keep the
 * first error in error_ until the next open, which closes the previous file first.
 */
#include "platform/dos/textfile.h"

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dosnames.h"
#include "platform/dos/filecalls.h"
#include "platform/system/process.h"

// ---- Number syntax ----

void NumberParser::Feed(char ch) {
  auto c = static_cast<unsigned char>(ch);
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  else if (hex_ && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  else if (hex_ && c >= 'A' && c <= 'F') digit = c - 'A' + 10;

  // "-$1F" runs Sign, Dollar, Digits: '1' gives 1, 'F' gives 1 * 16 + 15 = 31, so the value is
  // -31. Only Digits is a valid end, so "", "+" and "$" are no numbers.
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
  // The clamp bounds the next step to 0x80000001 * 16 + 15, well inside 64 bits, so a long run of
  // digits cannot wrap round to a small value that looks valid.
  if (magnitude_ > 0x80000000ULL) {
    overflow_ = true;
    magnitude_ = 0x80000001ULL;  // stays past the limit however many digits follow
  }
}

// The negative side reaches one further: "-2147483648" is valid, "2147483648" is not. Hexadecimal
// is no bit pattern either: "$FFFFFFFF" overflows instead of meaning -1.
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

// Only spaces in front are skipped: "  12" gives 12, but "12 " gives 0. The result alone cannot
// tell a bad text from "0".
int32_t ConvertNumberText(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int32_t v = 0;
  return ParseWholeNumber(s.substr(i), v) ? v : 0;
}

// ---- TextReader ----

int TextReader::Open(std::string_view dosName) { return OpenWith(dosName, O_RDONLY); }
int TextReader::OpenNoLink(std::string_view dosName) { return OpenWith(dosName, O_RDONLY | O_NOFOLLOW); }

int TextReader::OpenWith(std::string_view dosName, int flags) {
  Close();
  error_ = 0;
  physicalEnd_ = false;
  pos_ = len_ = 0;
  HostPathBuffer path;
  if (!HostPath(dosName, path)) return DosError::kFileNotFound;
  return DosOpenRegular(path.data(), flags, fd_);
}

// The buffer holds unsigned bytes, so 0xFF comes back as 255 and cannot be taken for -1. A failed
// read sets physicalEnd_ too, so the system is not asked again.
int TextReader::Peek() {
  if (pos_ < len_) return buffer_[static_cast<size_t>(pos_)];
  if (physicalEnd_ || fd_ < 0) return -1;
  // A line may run on for gigabytes (a line end is looked for to its end): a stop signal
  // ends the program between two blocks, as it ends every wait.
  HaltIfStopped();
  ssize_t n = FileCall::Read(fd_, buffer_.data(), buffer_.size());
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

// Text that the end of the file cuts off still counts as a line: "AB" followed by Ctrl-Z gives
// "AB", and the calls after it give empty lines.
void TextReader::ReadLine(ShortString& line) {
  line.Clear();
  if (fd_ < 0 || error_) return;
  for (;;) {
    int c = Peek();
    if (c < 0 || c == 0x1A) return;  // Ctrl-Z stays: the file has ended
    Take();
    if (c == '\r') {
      // This Peek may load the next block, so a CR LF pair split between two blocks is still one
      // line end.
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

int32_t TextReader::ReadNumber() { return ReadNumberFrom(true); }
int32_t TextReader::ReadNumberOnLine() { return ReadNumberFrom(false); }

int32_t TextReader::ReadNumberFrom(bool crossLines) {
  if (fd_ < 0 || error_) return 0;
  int c = Peek();
  while (c >= 0 && c <= 0x20 && c != 0x1A) {
    if (!crossLines && (c == '\r' || c == '\n')) {
      error_ = DosError::kInvalidNumericFormat;  // no number on this line
      return 0;
    }
    Take();
    c = Peek();
  }
  if (c < 0 || c == 0x1A) return 0;
  NumberParser number;
  // A byte up to 0x20, Ctrl-Z included, or the end of the file ends the number: "12 abc" gives 12,
  // while "12abc" is a format error.
  while (c > 0x20) {
    number.Feed(static_cast<char>(c));
    Take();
    c = Peek();
  }
  if (!number.Valid()) {
    if (error_ == 0) error_ = DosError::kInvalidNumericFormat;
    return 0;
  }
  // The byte that ended the number has not been taken, so a CR there is this line's own end: with
  // "5\r\n7" the next read starts at the 7.
  SkipLine();
  return number.Value();
}

int TextReader::Close() {
  if (fd_ < 0) return error_;
  FileCall::Release(fd_);
  return error_;
}

// ---- TextWriter ----

int TextWriter::OpenWith(std::string_view dosName, int flags) {
  // Must come before len_ is cleared: Close still writes out what the buffer holds for the
  // previous file.
  Close();
  error_ = 0;
  len_ = 0;
  HostPathBuffer path;
  if (!HostPath(dosName, path)) return error_ = DosError::kPathNotFound;
  struct stat st {};
  // Asked before the open, since an open with O_CREAT does not tell whether it made the file.
  const bool existed = FileCall::Stat(path.data(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) return error_ = DosError::kAccessDenied;
    if ((st.st_mode & 0222) == 0) return error_ = DosError::kAccessDenied;  // read-only, for root too
  }
  if ((error_ = DosOpenRegular(path.data(), flags, fd_)) == 0 && !existed) NoteNameCreated(path.data());
  return error_;
}

int TextWriter::Create(std::string_view dosName) { return CreateWith(dosName, NameMatch::AnyCase); }
int TextWriter::CreateOwn(std::string_view dosName) { return CreateWith(dosName, NameMatch::OwnFile); }

int TextWriter::CreateWith(std::string_view dosName, NameMatch match) {
  Close();
  error_ = 0;
  len_ = 0;
  HostPathBuffer path;
  if (!HostPath(dosName, path, match)) return error_ = DosError::kPathNotFound;
  struct stat st {};
  if (FileCall::LinkStat(path.data(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return error_ = DosError::kAccessDenied;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return error_ = DosError::kAccessDenied;  // read-only
    // A leftover goes, a link as itself: what it points to is never touched.
    if (FileCall::Erase(path.data()) != 0 && errno != ENOENT)
      return error_ = DosErrorFromErrno(errno, DosError::kAccessDenied);
  }
  // Exclusive: should anything take the name meanwhile, a link included, this fails.
  if ((error_ = DosOpenRegular(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, fd_)) == 0)
    NoteNameCreated(path.data());
  return error_;
}

int TextWriter::Append(std::string_view dosName) { return OpenWith(dosName, O_WRONLY | O_APPEND | O_NOFOLLOW); }

int TextWriter::AppendStartingWith(std::string_view dosName, std::string_view header) {
  int error = Append(dosName);
  bool created = false;
  HostPathBuffer path;
  if (error == DosError::kFileNotFound && HostPath(dosName, path)) {
    // With O_EXCL, success proves that this call made the file; created later decides whether a
    // failed header erases the file or only empties it.
    error_ = error = DosOpenRegular(path.data(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, fd_);
    created = error == 0;
    if (created) NoteNameCreated(path.data());
    if (error && errno == EEXIST) error = Append(dosName);  // another program made it meanwhile
  }
  if (error) return error_ = error;

  struct stat st {};
  if (FileCall::FileStat(fd_, &st) != 0) error_ = DosErrorFromErrno(errno, DosError::kAccessDenied);
  if (error_ == 0 && st.st_size == 0) {
    Write(header);
    Sync();
    if (error_) {
      // Never a file without its whole header: one made here goes again, an empty one that
      // was there already stays empty.
      if (created) {
        if (FileCall::Erase(path.data()) == 0) NoteNameRemoved(path.data());
      } else
        FileCall::Truncate(fd_, 0);
    }
  }
  if (error_) {
    error = error_;
    Close();
    return error_ = error;
  }
  return 0;
}

int TextWriter::Rewrite(std::string_view dosName) {
  int rc = OpenWith(dosName, O_WRONLY | O_CREAT);
  // Set only after OpenWith, whose Close needs the old value for the previous file.
  cutAtClose_ = rc == 0;
  return rc;
}

int TextWriter::ShareLike(std::string_view model) {
  if (fd_ < 0) return error_ ? error_ : error_ = DosError::kFileNotOpen;
  HostPathBuffer path;
  struct stat st {};
  // A model that is missing or may not be replaced: the replacement says so.
  if (!HostPath(model, path) || FileCall::Stat(path.data(), &st) != 0) return error_;
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return error_;
  // The group first (a change of group may clear bits that the mode then sets); where this
  // user is no member of it, the permission bits alone still serve the others.
  if (FileCall::ChangeFileGroup(fd_, st.st_gid) != 0) {
  }
  // The mask leaves out the model's setuid, setgid and sticky bits.
  if (FileCall::ChangeFileMode(fd_, st.st_mode & 0777) != 0 && error_ == 0)
    error_ = DosErrorFromErrno(errno, DosError::kAccessDenied);
  return error_;
}

void TextWriter::Write(std::string_view s) {
  if (fd_ < 0) {
    if (error_ == 0) error_ = DosError::kFileNotOpen;
    return;
  }
  for (char c : s) {
    // A full buffer goes out only when another byte arrives: 4096 bytes stay held, the 4097th
    // forces a write. After Rewrite, that would start overwriting the old text before Close.
    if (len_ == static_cast<int>(buffer_.size()) && Flush() != 0) return;
    buffer_[static_cast<size_t>(len_++)] = c;
  }
}

void TextWriter::WriteLine(std::string_view s) {
  Write(s);
  Write("\r\n");
}

// The system may take only part: of 100 bytes, a first write of 60 leaves 40 for the next round. A
// result of 0 counts as an error, or the loop might never end. The buffer is emptied even on
// failure, so nothing is sent twice.
int TextWriter::Flush() {
  if (fd_ < 0) return error_;
  int at = 0;
  while (at < len_ && error_ == 0) {
    ssize_t n = FileCall::Write(fd_, buffer_.data() + at, static_cast<size_t>(len_ - at));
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
  if (FileCall::Sync(fd_) != 0 && error_ == 0) error_ = DosErrorFromErrno(errno, DosError::kDiskWriteError);
  return error_;
}

int TextWriter::Close() {
  if (fd_ < 0) return error_;
  Flush();
  // The flush has to come first, so that the position is the end of the new text: 4 bytes written
  // over an old 6 leave it at 4, and the cut removes the last 2. After an error the position does
  // not mark that end, so nothing is cut.
  if (cutAtClose_ && error_ == 0) {
    off_t end = FileCall::Position(fd_);
    if (end < 0 || FileCall::Truncate(fd_, end) != 0) error_ = DosErrorFromErrno(errno, DosError::kDiskWriteError);
  }
  cutAtClose_ = false;
  int error = FileCall::Close(fd_);
  if (error && error_ == 0) error_ = DosErrorFromErrno(error, DosError::kDiskWriteError);
  fd_ = -1;
  return error_;
}
