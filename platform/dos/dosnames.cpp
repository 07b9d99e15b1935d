#include "platform/dos/dosnames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "platform/dos/filecalls.h"

namespace {

constexpr int kRememberedFolders = 8;
constexpr size_t kMixedNameBytes = 2048;  // per folder; more mixed-case names than fit: not remembered
constexpr size_t kMaxHostPathLength = 1024;
// A folder changed this close to the moment it was read may change again within the same
// tick of the file system's clock, unseen in its times: such a memory is not trusted.
constexpr time_t kRacySeconds = 2;

// What a folder read left: its mixed-case names, each ended by a NUL.
struct Folder {
  bool used = false;
  bool complete = false;  // every mixed-case name of the folder fitted
  bool racy = false;      // read too soon after a change by someone else
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};  // the folder's times when it was read
  size_t length = 0;
  std::array<char, kMixedNameBytes> names{};
};

std::array<Folder, kRememberedFolders> folders;
int nextSlot = 0;  // the slot a newly read folder takes once all are used
int folderReads = 0;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A spelling that differs from both its all-lower and its all-upper form.
bool MixedCase(std::string_view name) {
  bool lower = false, upper = false;
  for (char c : name) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  return lower && upper;
}

// The folder that holds the component beginning at start, as a path of its own.
void FolderOf(const char* path, size_t start, char* dir) {
  if (start == 0) {
    strcpy(dir, ".");
  } else {
    memcpy(dir, path, start);
    dir[start == 1 ? 1 : start - 1] = '\0';
  }
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Folder* Remembered(const struct stat& st) {
  for (Folder& f : folders)
    if (f.used && f.device == st.st_dev && f.inode == st.st_ino) return &f;
  return nullptr;
}

// Nothing has been added, removed or renamed in the folder since it was read: any such
// change moves both its times. (The change time, which no one can set back, also tells a
// new folder from a removed one that had the same inode.)
bool StillTrue(const Folder& f, const struct stat& st) {
  return f.complete && !f.racy && SameTime(f.modified, st.st_mtim) && SameTime(f.changed, st.st_ctim);
}

void TakeTimes(Folder& f, const struct stat& st) {
  f.modified = st.st_mtim;
  f.changed = st.st_ctim;
}

// The remembered spelling of name in f, or null.
const char* FindMixed(const Folder& f, std::string_view name) {
  for (size_t at = 0; at < f.length;) {
    const char* entry = f.names.data() + at;
    size_t n = strlen(entry);
    if (n == name.size() && strncasecmp(entry, name.data(), n) == 0) return entry;
    at += n + 1;
  }
  return nullptr;
}

void AddMixed(Folder& f, std::string_view name) {
  if (f.length + name.size() + 1 > f.names.size()) {
    f.complete = false;
    return;
  }
  memcpy(f.names.data() + f.length, name.data(), name.size());
  f.length += name.size();
  f.names[f.length++] = '\0';
}

void RemoveMixed(Folder& f, std::string_view name) {
  const char* entry = FindMixed(f, name);
  if (!entry) return;
  auto at = static_cast<size_t>(entry - f.names.data());
  size_t n = name.size() + 1;
  memmove(f.names.data() + at, f.names.data() + at + n, f.length - at - n);
  f.length -= n;
}

// Reads the folder once: its mixed-case names go into its slot, and the entry named name
// (any case) is looked for on the way, for a folder whose names do not all fit. True, with
// the spelling copied into name, when that entry was seen.
bool ReadFolder(const char* dirPath, const struct stat& st, char* name, size_t nameLength) {
  int dir = FileCall::Open(dirPath, O_RDONLY | O_DIRECTORY);
  if (dir < 0) return false;
  ++folderReads;
  Folder* reuse = Remembered(st);
  if (!reuse) {
    reuse = &folders[static_cast<size_t>(nextSlot)];
    nextSlot = (nextSlot + 1) % kRememberedFolders;
  }
  Folder& f = *reuse;
  f = Folder{};
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.complete = true;
  TakeTimes(f, st);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  f.racy = now.tv_sec - st.st_mtim.tv_sec < kRacySeconds;
  alignas(8) char entries[4096];
  bool found = false, failed = false;
  for (;;) {
    long n = FileCall::ReadDirectory(dir, entries, sizeof entries);
    if (n < 0) failed = true;
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* entry = reinterpret_cast<dirent64*>(entries + at);
      std::string_view entryName(entry->d_name);
      if (!found && entryName.size() == nameLength && strncasecmp(entry->d_name, name, nameLength) == 0) {
        memcpy(name, entry->d_name, nameLength);
        found = true;
      }
      if (MixedCase(entryName)) AddMixed(f, entryName);
      at += entry->d_reclen;
    }
  }
  FileCall::Release(dir);
  f.used = !failed;  // a read cut short knows nothing for certain
  return found;
}

// lstat of path with the component [start, end) changed by convert; on success the
// converted spelling stays in path. A spelling that convert leaves as it is is looked for
// only when evenUnchanged says so.
bool ExistsAs(char* path, size_t start, size_t end, char (*convert)(char), bool evenUnchanged = false) {
  char saved[kMaxHostPathLength];
  size_t length = end - start;
  memcpy(saved, path + start, length);
  bool changed = false;
  for (size_t i = start; i < end; ++i) {
    char c = convert(path[i]);
    changed = changed || c != path[i];
    path[i] = c;
  }
  struct stat st {};
  if ((changed || evenUnchanged) && FileCall::LinkStat(path, &st) == 0) return true;
  memcpy(path + start, saved, length);
  return false;
}

// The folder and the last component of a host path.
bool Split(const char* path, char* dir, std::string_view& name) {
  size_t n = strlen(path);
  if (n == 0 || n >= kMaxHostPathLength) return false;
  const char* slash = strrchr(path, '/');
  size_t start = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  FolderOf(path, start, dir);
  name = std::string_view(path + start, n - start);
  return !name.empty();
}

// A name that this program created or removed in a remembered folder: the folder's
// memory takes the change, and the folder's new times, so that it stays true.
void NoteOwnChange(const char* path, bool created) {
  char dir[kMaxHostPathLength];
  std::string_view name;
  if (!Split(path, dir, name)) return;
  struct stat st {};
  if (FileCall::Stat(dir, &st) != 0) return;
  Folder* f = Remembered(st);
  if (!f) return;
  if (MixedCase(name)) {
    if (!created) RemoveMixed(*f, name);
    else if (!FindMixed(*f, name)) AddMixed(*f, name);
  }
  TakeTimes(*f, st);
}

}  // namespace

bool MatchLowerOrUpper(char* path, size_t start, size_t end) {
  if (end - start >= kMaxHostPathLength) return false;
  return ExistsAs(path, start, end, Lower) || ExistsAs(path, start, end, Upper);
}

bool MatchAnyCase(char* path, size_t start, size_t end) {
  if (end - start >= kMaxHostPathLength) return false;
  if (MatchLowerOrUpper(path, start, end)) return true;

  char dir[kMaxHostPathLength];
  FolderOf(path, start, dir);
  struct stat st {};
  if (FileCall::Stat(dir, &st) != 0) return false;
  char* name = path + start;
  const size_t length = end - start;
  const std::string_view asked(name, length);
  if (const Folder* f = Remembered(st); f && StillTrue(*f, st)) {
    const char* spelling = FindMixed(*f, asked);
    if (spelling) memcpy(name, spelling, length);
    return spelling != nullptr;
  }
  // Not read yet, changed since, or with more mixed-case names than could be kept: read it.
  return ReadFolder(dir, st, name, length);
}

bool MatchPreferredSpelling(char* path, size_t start, size_t end) {
  if (end - start >= kMaxHostPathLength) return false;
  if (ExistsAs(path, start, end, Upper, true) || ExistsAs(path, start, end, Lower, true)) return true;
  struct stat st {};
  if (FileCall::LinkStat(path, &st) == 0) return true;
  return MatchAnyCase(path, start, end);
}

void NoteNameCreated(const char* path) { NoteOwnChange(path, true); }
void NoteNameRemoved(const char* path) { NoteOwnChange(path, false); }

int FolderReads() { return folderReads; }

void ForgetFolders() {
  for (Folder& f : folders) f.used = false;
}
