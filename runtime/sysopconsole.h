// The sysop console of a door without a terminal, as the call starts.
#pragma once

// Offers the local screen and keyboard on the console socket of the drop file's node. A
// console that goes away in the middle of a chat ends it, as the sysop's ESC does: the
// sysop has left the keyboard, and the caller would otherwise wait for a reply that never
// comes.
void OfferSysopConsole();
