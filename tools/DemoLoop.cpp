/*
 * Builds a stereo drum loop with no outside input. makeDemoLoop repeats a one-bar pattern of
 * sixteenth-note hits, and addHit synthesizes each hit into the buffer. All hits draw noise from
 * one fixed-seed generator in a fixed order, so each call with the same arguments gives the same
 * samples.
 */
#include "tools/DemoLoop.h"

#include <cmath>

namespace vellotrax
{
namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    struct Hit
    {
        enum Kind { kick, snare, hat, openHat } kind;
        float level;
    };

    // One bar of sixteenth notes.
    const std::vector<std::pair<int, Hit>> pattern {
        { 0, { Hit::kick, 0.9f } },    { 2, { Hit::hat, 0.25f } },   { 4, { Hit::snare, 0.7f } },
        { 6, { Hit::hat, 0.2f } },     { 7, { Hit::kick, 0.5f } },   { 8, { Hit::kick, 0.8f } },
        { 10, { Hit::openHat, 0.3f } }, { 12, { Hit::snare, 0.75f } }, { 14, { Hit::hat, 0.2f } },
        { 15, { Hit::hat, 0.12f } },
    };

    void addHit (juce::AudioBuffer<float>& out, int start, const Hit& hit, float sampleRate, juce::Random& random)
    {
        const float pan = hit.kind == Hit::kick ? 0.5f : (hit.kind == Hit::snare ? 0.45f : 0.65f);
        const float decay = hit.kind == Hit::kick ? 0.22f : hit.kind == Hit::snare ? 0.11f : hit.kind == Hit::hat ? 0.025f : 0.12f;
        // Each hit lasts eight decay times and is cut off at the buffer's end. For example, a kick
        // at 48000 Hz lasts 0.22 × 8 × 48000 = 84480 samples, where the envelope has fallen to
        // e^-8.
        const int length = std::min (out.getNumSamples() - start, static_cast<int> (decay * 8.0f * sampleRate));
        float phase = 0.0f, previousNoise = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            const float t = static_cast<float> (i) / sampleRate;
            const float envelope = hit.level * std::exp (-t / decay);
            const float noise = random.nextFloat() * 2.0f - 1.0f;
            float v = 0.0f;

            switch (hit.kind)
            {
                case Hit::kick:
                    // The kick's pitch glides from 135 Hz down to 45 Hz, with a 30 ms time
                    // constant.
                    phase += twoPi * (45.0f + 90.0f * std::exp (-t / 0.03f)) / sampleRate;
                    v = std::sin (phase) * envelope;
                    break;
                case Hit::snare:
                    phase += twoPi * 185.0f / sampleRate;
                    v = (0.45f * std::sin (phase) * std::exp (-t / 0.05f) + 0.55f * noise) * envelope;
                    break;
                case Hit::hat:
                case Hit::openHat:
                    v = (noise - previousNoise) * 0.5f * envelope; // a crude high-pass
                    break;
            }
            previousNoise = noise;

            // Channel 0 takes 1 − pan and channel 1 takes pan, so both channels together carry v.
            // A pan of 0.65 places the hats toward channel 1.
            out.addSample (0, start + i, v * (1.0f - pan) * 2.0f * 0.5f);
            out.addSample (1, start + i, v * pan * 2.0f * 0.5f);
        }
    }
} // namespace

juce::AudioBuffer<float> makeDemoLoop (double sampleRate, double bpm, int bars)
{
    // A sixteenth note is a quarter of 60/bpm seconds. At 120 bpm and 48000 Hz, that is 6000
    // samples, and a bar is 96000 samples.
    const double sixteenth = 15.0 / bpm * sampleRate;
    const int length = static_cast<int> (std::ceil (sixteenth * 16.0 * bars));

    juce::AudioBuffer<float> loop (2, length);
    loop.clear();
    juce::Random random (0x56545258);

    for (int bar = 0; bar < bars; ++bar)
        for (const auto& [step, hit] : pattern)
            addHit (loop, static_cast<int> (std::round (sixteenth * (bar * 16 + step))), hit,
                    static_cast<float> (sampleRate), random);

    return loop;
}
} // namespace vellotrax
