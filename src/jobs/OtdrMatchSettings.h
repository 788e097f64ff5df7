#pragma once
// The section [Otdr] of the settings file: how near a closure's distance a
// trace's event must lie to be that closure's splice. A trace's distances
// come from the instrument's index of refraction and the cable's slack, so
// a closure is looked for within a share of its distance, or within a few
// tens of metres near the start, whichever is larger.
#include "ClosureLosses.h"

// "MatchTolerancePercent" (default 2) and "MatchToleranceMinM" (default 50)
// under [Otdr]; a value that is not a number of 0 or more counts as not set.
TMatchSettings StoredMatchSettings();
void SaveMatchSettings(const TMatchSettings &settings);
// "within 2 % of the distance or 50 m, whichever is larger".
QString MatchToleranceText(const TMatchSettings &settings);
