#pragma once
// The first trace of a SOR file as something to draw: levels in dB at evenly
// spaced distances, on the same distance scale as the key events.
#include "SorTrace.h"

#include <vector>

struct TTraceCurve
{
    double firstM = 0; // distance of the first point
    double stepM = 0;  // between two points
    std::vector<float> levelsDb;

    bool IsEmpty() const { return levelsDb.empty() || stepM <= 0; }
    double LastM() const { return firstM + stepM * (levelsDb.empty() ? 0 : double(levelsDb.size() - 1)); }
    double XAt(size_t index) const { return firstM + stepM * double(index); }
};

TTraceCurve CurveOf(const TSorTrace &trace);
