#include "door/substitute.h"

#include "door/fileerror.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "runtime/stops.h"

// Pairs of lines, search text then replacement, applied in file order to the line as the
// pairs before have left it; each replaces the first occurrence only.
void ApplySubstitutions(ShortString& typedLine) {
  if (!FileExists("MURAL.JKR")) return;  // a read-only file counts as absent too

  TextReader jkr;
  if (int rc = jkr.Open("mural.jkr")) DoorFileFailure("Unable to open file MURAL.JKR", rc);

  ShortString search, replacement;
  while (!jkr.Eof() && jkr.Error() == 0) {
    jkr.ReadLine(search);
    jkr.ReadLine(replacement);  // empty when the file ends after the search text
    int at = typedLine.Find(search);
    if (at < 0) continue;
    typedLine.Erase(at, search.Length());
    // Its control characters are left out: an ESC or BEL put on the wall would be replayed
    // into every later caller's terminal, and the log would carry it too.
    typedLine.Insert(at, WithoutControlCharacters(replacement));
    CutToLimit(typedLine);
  }
  if (int rc = jkr.Close()) DoorFileFailure("Unable to read file MURAL.JKR", rc);
}
