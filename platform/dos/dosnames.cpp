#include "platform/dos/dosnames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/dos/filecalls.h"

namespace {

constexpr int kRememberedFolders = 8;
constexpr size_t kMixedNameBytes = 2048;  // per folder; more mixed-case names than fit: not remembered
constexpr size_t kMaxHostPathLength = 1024;
// A folder changed this close to the moment it was read may change again within the same
// tick of the file system's clock, unseen in its times: such a memory is not trusted.
constexpr time_t kRacySeconds = 2;

// A name that no lstat found in its all-lower, all-upper or asked spelling is either looked
// for in the folder's entries, a read that grows with the folder, or by an lstat of each of
// its other spellings, 2^letters of them whatever the folder holds: whichever costs less.
// A folder's st_size tells its entries' size (ext4 and XFS: the blocks they fill; tmpfs:
// 20 bytes a name; btrfs: twice its names' lengths), and reading it costs in proportion:
// on ext4 some 0.2 us an entry of about 30 bytes, where a failed lstat costs some 0.5 us,
// as much as 75-110 bytes of entries. So the spellings are tried where the folder holds
// more than kFolderBytesPerSpelling for each, and it is read where it holds less. A folder
// of one block (up to a hundred-odd names) is read all the same: that costs a few dozen
// lstats at most and is kept, answering every later lookup in it without a system call; so
// is a folder whose file system gives it no size. A name of more than kMostTriedLetters
// letters (an 8.3 name has at most 11) is always looked for in the entries.
constexpr int kMostTriedLetters = 12;  // 4096 spellings, some 2 ms of lstats
constexpr off_t kFolderBytesPerSpelling = 128;
constexpr off_t kAlwaysReadFolderBytes = 4096;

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
bool Letter(char c) { return Lower(c) != Upper(c); }

// The same name but for the letter case of A-Z (the only letters whose case DOS ignores).
bool SameLetters(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Where several spellings of a name exist, which of them a lookup that found none of the
// all-upper, all-lower and asked ones takes: the first in byte order (capitals first), so
// that a folder's entries and a try of each spelling in turn agree.
bool Earlier(const char* a, const char* b, size_t n) { return memcmp(a, b, n) < 0; }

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

// The remembered spelling of name in f (the earliest of several), or null; with exact, only
// name as spelled.
const char* FindMixed(const Folder& f, std::string_view name, bool exact = false) {
  const char* best = nullptr;
  for (size_t at = 0; at < f.length;) {
    const char* entry = f.names.data() + at;
    size_t n = strlen(entry);
    if (n == name.size() && (exact ? memcmp(entry, name.data(), n) == 0 : SameLetters(entry, name.data(), n)) &&
        (!best || Earlier(entry, best, n)))
      best = entry;
    at += n + 1;
  }
  return best;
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
  const char* entry = FindMixed(f, name, true);
  if (!entry) return;
  auto at = static_cast<size_t>(entry - f.names.data());
  size_t n = name.size() + 1;
  memmove(f.names.data() + at, f.names.data() + at + n, f.length - at - n);
  f.length -= n;
}

// Reads the folder once: its mixed-case names go into its slot, and the entry named name
// (any case; the earliest of several) is looked for on the way, for a folder whose names do
// not all fit. True, with the spelling copied into name, when such an entry was seen.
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
  char best[kMaxHostPathLength];
  bool found = false, failed = false;
  for (;;) {
    long n = FileCall::ReadDirectory(dir, entries, sizeof entries);
    if (n < 0) failed = true;
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* entry = reinterpret_cast<dirent64*>(entries + at);
      std::string_view entryName(entry->d_name);
      if (entryName.size() == nameLength && SameLetters(entry->d_name, name, nameLength) &&
          (!found || Earlier(entry->d_name, best, nameLength))) {
        memcpy(best, entry->d_name, nameLength);
        found = true;
      }
      if (MixedCase(entryName)) AddMixed(f, entryName);
      at += entry->d_reclen;
    }
  }
  FileCall::Release(dir);
  f.used = !failed;  // a read cut short knows nothing for certain
  if (found) memcpy(name, best, nameLength);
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

// Whether the folder is read for a name of that many letters, rather than each spelling tried.
bool ReadRatherThanTry(int letters, off_t folderBytes) {
  if (letters > kMostTriedLetters || folderBytes <= kAlwaysReadFolderBytes) return true;
  return folderBytes < (off_t{1} << letters) * kFolderBytesPerSpelling;
}

enum class Tried { Found, Absent, Unknown };

// Spelling s of a name whose letters stand at at[0..n-1] gives the k-th its small form
// where bit n-1-k of s is set: counting up goes through the spellings in byte order, from
// 0 (all capitals).
void Spell(char* path, const size_t* at, int letters, uint32_t s) {
  for (int k = 0; k < letters; ++k) {
    char& c = path[at[k]];
    c = ((s >> (letters - 1 - k)) & 1) ? Lower(c) : Upper(c);
  }
}

// An lstat of each spelling of the component [start, end) but the all-upper, all-lower and
// asked ones (looked for before), in byte order, capitals first: the first found is the
// spelling that the folder's entries would give. Found leaves it in path; Absent and
// Unknown (an lstat failed for a reason other than the name's absence, such as a folder
// that may be read but not searched: its entries must tell) leave path as it was.
Tried TryEachSpelling(char* path, size_t start, size_t end, int letters) {
  std::array<size_t, kMostTriedLetters> at{};  // where each letter stands
  uint32_t asked = 0;                         // its spelling, as Spell reads it
  for (size_t i = start, k = 0; i < end; ++i) {
    if (!Letter(path[i])) continue;
    at[k++] = i;
    asked = asked << 1 | (path[i] == Lower(path[i]) ? 1u : 0u);
  }
  const uint32_t allLower = (uint32_t{1} << letters) - 1;
  Tried result = Tried::Absent;
  for (uint32_t s = 1; s < allLower && result == Tried::Absent; ++s) {
    if (s == asked) continue;
    Spell(path, at.data(), letters, s);
    struct stat st {};
    if (FileCall::LinkStat(path, &st) == 0) return Tried::Found;
    if (errno != ENOENT) result = Tried::Unknown;
  }
  Spell(path, at.data(), letters, asked);
  return result;
}

// The component [start, end) of path, not found in its all-upper, all-lower or asked
// spelling: found in another, from the folder's memory, by a try of each spelling, or in
// the folder's entries.
bool MatchInFolder(char* path, size_t start, size_t end) {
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
  // Not read yet, changed since, or with more mixed-case names than could be kept.
  const auto letters = static_cast<int>(std::count_if(asked.begin(), asked.end(), Letter));
  if (!ReadRatherThanTry(letters, st.st_size)) {
    Tried tried = TryEachSpelling(path, start, end, letters);
    if (tried != Tried::Unknown) return tried == Tried::Found;
  }
  return ReadFolder(dir, st, name, length);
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
    else if (!FindMixed(*f, name, true)) AddMixed(*f, name);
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
  return MatchLowerOrUpper(path, start, end) || MatchInFolder(path, start, end);
}

bool MatchPreferredSpelling(char* path, size_t start, size_t end) {
  if (end - start >= kMaxHostPathLength) return false;
  // Each of the three once: a name in capitals or small letters only is one of the first
  // two, and one with no letters is all three.
  const std::string_view asked(path + start, end - start);
  const bool letters = std::any_of(asked.begin(), asked.end(), Letter);
  if (ExistsAs(path, start, end, Upper, true) || (letters && ExistsAs(path, start, end, Lower, true))) return true;
  struct stat st {};
  if (MixedCase(asked) && FileCall::LinkStat(path, &st) == 0) return true;
  return MatchInFolder(path, start, end);
}

void NoteNameCreated(const char* path) { NoteOwnChange(path, true); }
void NoteNameRemoved(const char* path) { NoteOwnChange(path, false); }

int FolderReads() { return folderReads; }

void ForgetFolders() {
  for (Folder& f : folders) f.used = false;
}
