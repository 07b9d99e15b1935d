// platform/dos: the DOS layer: file calls with DOS errors (filecalls.h, the error table),
// names without regard to letter case (dosnames.h), files and folders (here), text files
// (textfile.h), locks (filelock.h) and running a program (program.h). It stands on the
// rooms below; nothing of the lines.
//
// Files with DOS behaviour on a case-sensitive file system: names match without regard to
// letter case, "\" separates directories, a file without write permission bits is read-only
// (for root too), and failures carry DOS error numbers. Also record files and the
// replacement of a file by another. (Text files and the number syntax: textfile.h.)
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos/filecalls.h"  // the fault hook of the tests, with the operations it sees

namespace DosError {
constexpr int kNone = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidAccess = 12;
constexpr int kSharingViolation = 32;
constexpr int kDiskReadError = 100;
constexpr int kDiskWriteError = 101;
constexpr int kFileNotOpen = 103;
constexpr int kInvalidNumericFormat = 106;
constexpr int kLockViolation = 33;  // another process holds the lock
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
//
// A file that only this program ever names (its temporary and lock files) is never spelled
// in mixed case: NameMatch::OwnFile looks for the last component as spelled and in its
// all-lower and all-upper forms only, so making such a file never reads its folder.
enum class NameMatch { AnyCase, OwnFile };
bool HostPath(std::string_view dosName, HostPathBuffer& path, NameMatch match = NameMatch::AnyCase);

// Opens the host path as a regular file and as nothing else: a device, FIFO, socket or
// directory is refused as access denied (so is a link, with O_NOFOLLOW), and the open never
// blocks on one (a FIFO without a writer, a serial device waiting for carrier) nor makes a
// terminal the controlling one.
// flags must not hold O_TRUNC: cut the file once it is known to be regular. A stop signal
// that interrupts an open (a hung file system) ends the program as on a lost carrier.
// 0 and fd, or a DOS error number (fallback where the errno table has none).
int DosOpenRegular(const char* hostPath, int flags, int& fd, int fallback = DosError::kAccessDenied);

// Opening for reading and writing succeeds, the name is no directory and the file has a
// write permission bit. (FileExists is this test.)
bool DosCanOpenReadWrite(std::string_view name);
int DosErase(std::string_view name);  // a read-only file is not erased: access denied
// Whether name could be created or replaced, without creating or changing anything: an
// existing file must be a regular file with a write permission bit that may be opened for
// writing, a new one needs a folder it may be made in. 0 or a DOS error.
int DosCheckWritable(std::string_view name);
// The same for a file the door opens without following a link (its lock and its log): a link
// in the name's place is refused as the open would refuse it (access denied).
int DosCheckWritableNoLink(std::string_view name);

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

// ---- Replacing a file ----

// Puts the completely written (and synced) file source in the place of target with one
// atomic rename, then forces the directory to disk, so that at no moment is there no
// target. Like a DOS erase of target, it fails for a missing or read-only target, and
// target then stays as it was (and source stays behind). source is to have target's
// permission bits and group already (TextWriter::ShareLike), so that a wall shared by the
// nodes' users stays shared. 0 or a DOS error.
int DosReplaceFile(std::string_view source, std::string_view target);
