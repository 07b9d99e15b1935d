// The drop-file readers, one per board type. Each fills CallerInfo from its file in
// BbsPath or reports the failure on the local screen and ends the program.
#pragma once

void ReadDoorSys();
void ReadDorinfoDef();
void ReadCallinfoBbs();
void ReadSfdoorsDat();
void ReadPcboardSys();
void ReadChainTxt();
void ReadTribbsSys();
void ReadDoor32Sys();

// Before the program starts: whether the drop file that configuration file configName names
// hands the caller over on standard input and output (DOOR32.SYS of connection type 2 with
// handle -1, which boards write for a door they run on standard I/O), while MURAL_COM1 does
// not lead elsewhere. Only reads; a fault of either file is left to the start-up, which
// reports it.
bool DropFileNamesStdio(const char* configName);
