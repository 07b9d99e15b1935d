/*
 * Forwards the door's file failures to StopWithDosError, which must never return.
 */
#include "door/fileerror.h"

#include "runtime/stops.h"

void DoorFileFailure(std::string_view what, int dosError) { StopWithDosError(what, dosError); }
