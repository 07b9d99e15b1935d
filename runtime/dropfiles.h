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
