// The meaning of each DOS error number the system reports, as DOS and its run-time library
// name them.
#include "platform/dos/dos.h"

std::string_view DosErrorText(int error) {
  switch (error) {
    case DosError::kFileNotFound: return "file not found";
    case DosError::kPathNotFound: return "path not found";
    case DosError::kTooManyOpenFiles: return "too many open files";
    case DosError::kAccessDenied: return "access denied";
    case DosError::kInvalidHandle: return "invalid handle";
    case DosError::kInvalidAccess: return "invalid file access code";
    case DosError::kSharingViolation: return "sharing violation";
    case DosError::kLockViolation: return "lock violation";
    case DosError::kDiskReadError: return "disk read error";
    case DosError::kDiskWriteError: return "disk write error";
    case DosError::kFileNotOpen: return "file not open";
    case DosError::kInvalidNumericFormat: return "invalid numeric format";
    default: return "file error";
  }
}
