#pragma once

#include "engine/TimingOptions.h"
#include "seed/PskcSeedFile.h"

// The timing a PSKC seed file's keys must have for tokens programmed with
// these options: their step and algorithm, and the 6 digits every token shows.
inline SeedFileTiming SeedFileTimingOf(const TimingOptions& timing)
{
    SeedFileTiming required;
    required.timeStep = timing.timeStep;
    required.algorithm = QString::fromLatin1(timing.algorithmName);
    required.digits = 6;
    return required;
}
