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
