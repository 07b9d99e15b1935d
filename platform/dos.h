// Files with DOS behaviour on a case-sensitive file system: names match without regard to
// letter case, "\" separates directories, a file without write permission bits is read-only
// (for root too), and failures carry DOS error numbers. Also the text-file reading rules
// that every text file of the system is read by, and the number syntax.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/shortstring.h"

namespace DosError {
constexpr int kNone = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidAccess = 12;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kDiskReadError = 100;
constexpr int kDiskWriteError = 101;
constexpr int kFileNotOpen = 103;
constexpr int kInvalidNumericFormat = 106;
}  // namespace DosError

// The one table from errno to DOS error numbers; fallback for anything it does not list.
int DosErrorFromErrno(int error, int fallback);
// What a DOS error number means, in a few words ("file not found"), for messages to the sysop.
std::string_view DosErrorText(int error);

constexpr int kMaxHostPath = 1024;
using HostPathBuffer = std::array<char, kMaxHostPath>;

// The host path for a DOS name: "\" becomes "/", and every component that exists in some
// letter case is taken as it is spelled on disk; the first one that does not exist, and
// everything after it, stay as given (a new file is created under the name given).
// False for a name DOS rejects (empty, or too long).
bool HostPath(std::string_view dosName, HostPathBuffer& path);

// Opening for reading and writing succeeds, the name is no directory and the file has a
// write permission bit. (FileExists is this test.)
bool DosCanOpenReadWrite(std::string_view name);
int DosErase(std::string_view name);  // a read-only file is not erased: access denied
// Whether name could be created or replaced, without creating or changing anything: an
// existing file must be a regular file with a write permission bit that may be opened for
// writing, a new one needs a folder it may be made in. 0 or a DOS error.
int DosCheckWritable(std::string_view name);

// The number syntax: an optional "+" or "-", then decimal digits or "$" and hexadecimal
// digits (either case), with a value that fits in 32 bits signed. Fed one character at a
// time, so a run of any length takes no memory.
class NumberParser {
 public:
  void Feed(char c);
  bool Valid() const;
  int32_t Value() const;  // 0 unless Valid()

 private:
  enum class State { Start, Sign, Dollar, Digits, Bad };
  State state_ = State::Start;
  bool negative_ = false;
  bool hex_ = false;
  bool overflow_ = false;
  uint64_t magnitude_ = 0;
};

// A whole text as a number: exactly the syntax above, nothing before or after.
bool ParseWholeNumber(std::string_view s, int32_t& value);
// The conversion of colour lines and the IRQ argument: leading blanks skipped, then the
// rest must be exactly a number; otherwise (and for an empty text) 0.
int32_t ConvertNumberText(std::string_view s);

// A text file read by the system's rules: a line ends at CR (an LF right after it is
// skipped) or at a lone LF; Ctrl-Z or the physical end ends the file; at most 255
// characters of a line are stored; past the end every line reads as empty, no error.
// After the first failed read every further read yields empty texts and 0 and takes
// nothing from the file; Error() then holds the DOS error number.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader() { Close(); }

  int Open(std::string_view dosName);  // 0 or a DOS error number
  bool IsOpen() const { return fd_ >= 0; }
  void ReadLine(ShortString& line);
  void SkipLine();
  // Skips blanks and line ends, reads a number and passes over the rest of its line.
  // End of file first: 0, no error. Bad syntax: 0 and a number-format error.
  int32_t ReadNumber();
  bool Eof();  // at a Ctrl-Z or the physical end
  int Error() const { return error_; }
  int Close();  // 0, or the first error of the file (sticky read errors included)

 private:
  int Peek();  // next byte, -1 at the physical end or on a read error
  void Take() { ++pos_; }

  int fd_ = -1;
  int error_ = 0;
  bool physicalEnd_ = false;
  int pos_ = 0, len_ = 0;
  std::array<uint8_t, 4096> buffer_{};
};

// A text file written line by line, each line ended by CR LF. Errors are sticky.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  // A rewrite that was never closed is abandoned: the old file stays as it was.
  ~TextWriter() {
    if (cutAtClose_) {
      len_ = 0;
      cutAtClose_ = false;
    }
    Close();
  }

  int Create(std::string_view dosName);  // an existing file (any case) is emptied
  int Append(std::string_view dosName);  // the file must exist
  // Like Create, but the old contents stay until Close, which writes the new text over them
  // and cuts the file there; a program stopped before Close leaves the old file as it was.
  // Meant for small files whose new text fits in the writer's buffer.
  int Rewrite(std::string_view dosName);
  bool IsOpen() const { return fd_ >= 0; }
  void Write(std::string_view s);
  void WriteLine(std::string_view s = {});
  int Flush();
  int Sync();  // flush and force to disk
  int Error() const { return error_; }
  int Close();

 private:
  int OpenWith(std::string_view dosName, int flags);
  int fd_ = -1;
  int error_ = 0;
  int len_ = 0;
  bool cutAtClose_ = false;
  std::array<char, 4096> buffer_{};
};

// A file of fixed records, opened for reading and writing, read at byte offsets.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile() { Close(); }

  int Open(std::string_view dosName);
  // Reads exactly count bytes at offset; fewer (or a negative offset) is a read error.
  int ReadAt(int64_t offset, uint8_t* into, int count);
  int Close();

 private:
  int fd_ = -1;
};

// ---- Faults by count (tests) ----

// The file operations of this layer, as a fault hook sees them.
enum class FileOp { Open, Read, Write, Sync, Close, Rename, Lock, SyncDirectory };

// Called before each of those operations; 0 lets it run, an errno value makes it fail as
// if the system had returned that error. A hook may also end the process there, which is
// how tests kill a door at the N-th step of an update. Tests only; none by default.
using FileFaultHook = int (*)(FileOp op);
void SetFileFaultHook(FileFaultHook hook);
int FileFault(FileOp op);

// ---- Replacing a file ----

// Puts the completely written (and synced) file source in the place of target with one
// atomic rename, then forces the directory to disk, so that at no moment is there no
// target. Like a DOS erase of target, it fails for a missing or read-only target, and
// target then stays as it was (and source stays behind). source takes target's
// permission bits and group, so a wall shared by the nodes' users stays shared. 0 or a
// DOS error.
int DosReplaceFile(std::string_view source, std::string_view target);
