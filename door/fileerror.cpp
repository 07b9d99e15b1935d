#include "door/fileerror.h"

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "platform/shortstring.h"

void DoorFileFailure(std::string_view what, int dosError) {
  if (dosError == 0) dosError = DosError::kAccessDenied;  // a failure never ends with code 0
  ShortString message("\x07\x07");
  message.Append(kBox);
  message.Append(" ERROR: ");
  message.Append(what);
  message.Append(" (DOS error ");
  message.Append(IntToStr(dosError).View());
  message.Append(", ");
  message.Append(DosErrorText(dosError));
  message.Append(")");
  ConReportErrorInWords(message);
  Halt(dosError);
}
