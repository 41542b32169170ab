#pragma once

namespace vellotrax::dsp
{
/** The per-sample control signals of one block, one channel of the control buffer each. */
enum ControlLane
{
    DrubbAmount,
    FlekAmount,
    Transient,
    DelayedTail,
    SqueezeGain,
    SqueezeMix,
    SqueezeNorm,
    TiltLowGain,
    TiltHighGain,
    numControlLanes
};

/** The four parameters in signal units: raw value x 0.01 (0..1, TILT -1..1). */
struct ParameterAmounts
{
    float drubb = 0.0f;
    float flek = 0.0f;
    float squeeze = 0.0f;
    float tilt = 0.0f;
};
} // namespace vellotrax::dsp
