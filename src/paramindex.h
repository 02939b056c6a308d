#pragma once
// The effect's parameter indices, in the order of QuiltraClient::buildParameters. The engine, the
// editor's layout and the artwork tool all name parameters through this header, which needs nothing
// else.

namespace quiltra {

enum Param : int
{
    paramGain = 0,
    paramGainMul = 1,
    paramSpeed = 2,
    paramRelRatio = 3,
    paramGainClip = 4,
    paramWeighting = 5,
    paramDetectorBass = 6,
    paramSaturation = 7,
    paramDrive = 8,
    paramSatCurve = 9,
    paramSatSmooth = 10,
    paramHP = 11,
    paramHPPre = 12,
    paramLP = 13,
    paramMood = 14,
    paramLPPre = 15,
    paramOutput = 16,
    paramAmount = 17,
    paramOversampling = 18,
    paramDryMix = 19,
    paramCount = 20,
};

} // namespace quiltra
