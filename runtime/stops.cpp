#include "runtime/stops.h"

#include <array>

#include "platform/base/cp437.h"
#include "platform/base/shortstring.h"
#include "platform/dos/dos.h"
#include "platform/system/process.h"
#include "platform/terminal/console.h"

void StopWithMessage(std::initializer_list<std::string_view> parts) {
  std::array<char, 4 * ShortString::kMaxLength> text;
  size_t length = 0;
  for (std::string_view part : parts) length += part.copy(text.data() + length, text.size() - length);
  StopWithMessage(std::string_view(text.data(), length));
}

void StopWithMessage(std::string_view message) {
  // The bells go out on their own, so that a message of 255 characters is not cut by them.
  ConWrite("\x07\x07");
  ConReportError(message);
  Halt(0);
}

void StopWithDosError(std::string_view what, int dosError) {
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

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  return DosCanOpenReadWrite(name);
}
