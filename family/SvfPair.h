#pragma once

#include "Float4.h"
#include "Svf.h"
#include "Svf4.h"

namespace vk
{
// A stereo low-pass section feeding a stereo high-pass section, the four Svf sections held as
// the lanes of one Svf4: low left, low right, high left, high right. Over a run, one vector
// tick carries the low-pass of frame t and the high-pass of frame t - 1, so a frame costs one
// tick where the two sections one after the other cost two. Lane by lane the arithmetic is
// Svf's: the output is bit for bit that of the two sections in turn.
class SvfPair
{
public:
    static constexpr int kMaxRun = 128;

    /// New coefficients from frame `frame` of a run on: the low section's and the high section's.
    struct Retune
    {
        int frame = 0;
        Svf low, high;
    };

    void setLow (const Svf& section) noexcept
    {
        lanes.setLane (0, section);
        lanes.setLane (1, section);
    }

    void setHigh (const Svf& section) noexcept
    {
        lanes.setLane (2, section);
        lanes.setLane (3, section);
    }

    void reset() noexcept { lanes.reset(); }

    /// One frame in place: the low section, then the high section.
    void process (float& l, float& r) noexcept;

    /// n frames in place (n <= kMaxRun), retuned where `retunes` say (frames ascending).
    void processRun (float* l, float* r, int n, const Retune* retunes = nullptr, int count = 0) noexcept;

private:
    // A tick of one section's lanes: the other lanes' states are put back afterwards.
    Float4 tickLow (float l, float r) noexcept;
    Float4 tickHigh (float l, float r) noexcept;

    Svf4 lanes;
};
} // namespace vk
