// The drop-file readers, one per board type. Each fills CallerInfo from its file in
// BbsPath or reports the failure on the local screen and ends the program.
#pragma once

#include <string_view>

void ReadDoorSys();
void ReadDorinfoDef();
void ReadCallinfoBbs();
void ReadSfdoorsDat();
void ReadPcboardSys();
void ReadChainTxt();
void ReadTribbsSys();
void ReadDoor32Sys();

// What the last reader read, for a sysop tool that says where a drop file went wrong and
// where its values came from: the drop file as the messages name it, and the lines (from 1)
// that failed or gave the values below; 0 when there is none (PCBOARD.SYS has records).
struct DropFileTrace {
  std::string_view file;
  int failedLine = 0;
  int securityLine = 0;
  int minutesLine = 0;
  int portLine = 0;   // the port, or DOOR32.SYS's connection type
  int speedLine = 0;
};
const DropFileTrace& LastDropFile();

// Before the program starts: whether the drop file that configuration file configName names
// hands the caller over on standard input and output (DOOR32.SYS of connection type 2 with
// handle -1, which boards write for a door they run on standard I/O), while MURAL_COM1 does
// not lead elsewhere. Only reads; a fault of either file is left to the start-up, which
// reports it.
bool DropFileNamesStdio(const char* configName);
