// The sysop's tools of the door that need no call: "--check [CONFIG [/L | IRQ]]" and
// "--show-wall [FOLDER]".
#pragma once

// Carries out the tool that argument 1 names and gives its exit code; false when argument 1
// names none (the door runs as ever).
bool RunSysopTool(int argc, const char* const* argv, int& exitCode);
