#pragma once

#include <cstring>

// Four floats worked on at once, lane by lane: each lane's arithmetic is
// that of a float alone (the build fuses and reorders none), so a loop over
// samples or filters runs four at a time with the same results to the bit.
// For the loops every sample of a stream passes through.
typedef float SampleLanes __attribute__((vector_size(16)));

// Four floats from `from` on, wherever they lie.
inline SampleLanes sampleLanesAt(const float *from)
{
    SampleLanes lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
}
