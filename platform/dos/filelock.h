// An exclusive lock that keeps the doors of a board's other nodes out while one of them
// updates a shared file. It is an open-file-description lock on a lock file: it belongs to
// this one open of the file, so closing any other descriptor of the same file (which drops
// a process's ordinary fcntl locks) cannot take it away, and it is gone the moment the
// process ends, however it ends. It works on NFS too.
#pragma once

#include <string_view>

#include <cstdint>

// Acquire's result when a stop signal arrived while it waited, or when the caller's test of
// whether to go on waiting said no (the caller has hung up): the lock is not held and the
// program is to end as it does on a lost carrier. (A stop that comes during one of its
// pauses ends the program there, as every pause does.)
constexpr int kLockStopped = -1;
// Acquire's result when another process held the lock for the whole time limit (a node that
// is stuck, or a lock file that some other program keeps locked): the lock is not held.
constexpr int kLockBusy = -2;
// How long Acquire waits for another holder, on the platform's clock. An update holds the
// lock for milliseconds; this is long past any of them.
constexpr uint64_t kLockWaitLimitMs = 30000;

class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  // Waits until this process holds the lock on dosName (created when missing), at most
  // kLockWaitLimitMs. The lock file must be a regular file and is never opened through a
  // link; it is the program's own, looked for as spelled and in lower and upper case only
  // (NameMatch::OwnFile). A lock file it creates takes the read and write bits and the
  // group of shareLike, the file the lock guards, so that every node's user who may update
  // that file may also take its lock. keepWaiting, when given, is asked before every pause
  // (the layers above know what else a wait must watch, such as the caller's carrier);
  // false ends the wait. 0, kLockStopped, kLockBusy, or a DOS error number.
  int Acquire(std::string_view dosName, std::string_view shareLike = {}, bool (*keepWaiting)() = nullptr);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
