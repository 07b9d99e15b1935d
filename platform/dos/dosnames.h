// Names matched without regard to letter case on a file system that keeps it, with as few
// folder reads as can be: a name spelled as on disk costs one lstat, and so do its
// all-lower and all-upper forms; only a name in none of them (one that is not there at all,
// or is spelled in mixed case on disk) needs more: either the folder's entries or an lstat
// of each of its other spellings, whichever costs less for that name in that folder (a
// small folder is read, a large one is not: the door's short names have a few hundred
// spellings). A folder that is read is read once and what every later lookup in it needs
// is kept in fixed storage: the folder's mixed-case names (rare on a board). So a call
// reads each folder at most once, and a lookup's cost does not grow with the folder's size
// beyond that of one small folder's read. A name in several spellings, none of them one that
// an lstat looked for first, is found in the first of them in byte order (capitals first),
// whichever way it was looked for.
#pragma once

#include <cstddef>

// Within path (a host path, NUL-terminated up to its end), the component that begins at
// start and ends before end, which lstat did not find as spelled: looks for it in any
// letter case in its folder. On success its spelling on disk replaces it in path and the
// result is true.
bool MatchAnyCase(char* path, size_t start, size_t end);

// A folder's memory holds while its modification and change times stay as they were when
// it was read (a folder read within moments of a change by someone else is read again when
// next needed). A change this program makes itself keeps the memory true: a file it
// created, or a name it removed (erased, or renamed away). path is a host path, as
// HostPath gave it.
void NoteNameCreated(const char* path);
void NoteNameRemoved(const char* path);

// The same in the component's all-lower and all-upper forms only: never reads the folder.
bool MatchLowerOrUpper(char* path, size_t start, size_t end);

// The component as a file's last one, found whether or not it exists as spelled, and in
// one spelling for all of them where the folder holds it in several: its all-upper form
// when that exists, else its all-lower form, else as spelled, else as MatchAnyCase finds it
// (the first of the others in byte order).
// Costs at most three lstats where the name exists in one of the first three forms.
bool MatchPreferredSpelling(char* path, size_t start, size_t end);

// Folder reads since start (benchmarks and tests).
int FolderReads();
// Forgets every folder, as a program starts (a benchmark that makes many calls in one
// process).
void ForgetFolders();
