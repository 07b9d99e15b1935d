// Stand-in until the door's logic lands.
#include "door/mainflow.h"

void DoorMain() {}
