// Stand-in until the door's settings reader lands.
#include "door/settings.h"

DoorSettingsRecord DoorSettings;

void ReadDoorSettings() {}
