/*
 * Pushes ESC into the local keys when the console goes away during a chat, an action set before
 * the console is offered.
 */
#include "runtime/sysopconsole.h"

#include "platform/console/consolehost.h"
#include "platform/terminal/keyboard.h"
#include "runtime/caller.h"
#include "runtime/chat.h"

namespace {

constexpr uint8_t kEscape = 0x1B;

void EndChatOfGoneConsole() {
  if (ChatActive) LocalKeys.Push(kEscape);
}

}  // namespace

void OfferSysopConsole() {
  SetConsoleGoneAction(EndChatOfGoneConsole);
  OfferConsole(CallerInfo.NodeNumber, CallerInfo.UserName);
}
