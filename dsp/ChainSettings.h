#pragma once

namespace larimozx
{
/** The parameter values in the engine's units, handed to the engine once per
    block. Apart from `mix` the engine does not clamp them; a non-finite float
    field counts as its default below. */
struct ChainSettings
{
    bool deessOn = true;
    float deessReductionDb = 4.5f; // dB, 0 to 12
    float deessSensitivity = 0.5f; // 0 to 1
    bool eqOn = true;
    float eqStrength = 0.7f;       // 0 to 1
    float eqLowCutDb = 3.0f;       // dB, 0 to 8
    bool compOn = true;
    float compAmount = 0.7f;       // 0 to 1
    float mix = 1.0f;              // 0 (dry) to 1 (wet)
    bool autoGain = true;
    bool bypass = false;
};
} // namespace larimozx
