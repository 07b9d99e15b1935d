/*
 * Keeps the one shared caller record; resetting assigns every field its default.
 */
#include "runtime/caller.h"

CallerRecord CallerInfo;

void ResetCaller() { CallerInfo = CallerRecord{}; }
