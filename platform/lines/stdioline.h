// Standard input and output as a COM port's line, as boards run native doors: the caller's
// bytes come on stdin and go out on stdout. A terminal there is put in raw mode for the call
// and given back as it was however the program ends; the board's descriptors keep their
// modes (the line reads and writes through descriptors of its own).
#pragma once

#include <termios.h>

#include "platform/lines/fdline.h"
#include "platform/base/shortstring.h"

class StdioLine final : public FdLine {
 public:
  ~StdioLine() override { Close(); }

  // Takes stdin (inFd) and stdout (outFd); false with the reason when they cannot carry a
  // call. The descriptors are parameters for tests; the door passes 0 and 1.
  bool OpenStdio(bool utf8, ShortString& reason, int inFd = 0, int outFd = 1);

 private:
  void Release() override;
};
