// muraldoor --check: what is wrong with a door folder, and what a call would do, without a
// call. The door's own readers read every file a call reads, each tried in a process of its
// own, so that a reader's stop is reported instead of ending the check; nothing is written
// and no line is opened.
#pragma once

#include <string_view>

// Checks the folder of the current directory for a door started with configName as argument 1
// and argument2 (empty, "/L" or an IRQ) as its second. Prints one line per finding on stdout
// ("FILE:LINE: error: ..." or "...: note: ..."), then what a call would be. 0 when a call
// would run, 1 when it would not.
int CheckDoorFolder(std::string_view configName, std::string_view argument2);
