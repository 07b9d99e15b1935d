// Stand-in until the readers land: the caller record keeps its defaults.
#include "runtime/dropfiles.h"

void ReadDoorSys() {}
void ReadDorinfoDef() {}
void ReadCallinfoBbs() {}
void ReadSfdoorsDat() {}
void ReadPcboardSys() {}
void ReadChainTxt() {}
void ReadTribbsSys() {}
void ReadDoor32Sys() {}
