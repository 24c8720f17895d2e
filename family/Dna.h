#pragma once

namespace vk
{
// A groove template: one entry per sixteenth of a 4/4 bar.
struct Dna
{
    float timing[16] {};      // target offset from the grid, in sixteenths (positive = later)
    float accent[16] {};      // 0..1, shapes the level of hits on that sixteenth
    float ghostChance[16] {}; // ghost-note weight when empty; >= 0.05 also spares weak hits
};
static_assert (sizeof (Dna) == 192, "the saved state stores the template as 192 bytes");

struct DnaEntry
{
    const char* name;
    Dna dna;
};

constexpr int kNumDna = 8;
constexpr int kEgen = 7; // the custom template's index; its row here is only a default

/// The built-in templates; indices outside 0..7 give entry 0.
const DnaEntry& dnaTable (int index) noexcept;
} // namespace vk
