#pragma once

#include <cstdint>

namespace vk
{
/// The 32-bit finaliser both halves of hashMix end with.
constexpr uint32_t hashFinalise (uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

/// The salt's half of hashMix (its steps 1 and 2); constant for a constant salt.
constexpr uint32_t hashSalt (uint32_t b) noexcept { return hashFinalise (b + 0x632BE59Bu); }

/// Mixes a with an already-finalised salt half.
constexpr uint32_t hashMixSalted (uint32_t a, uint32_t saltHalf) noexcept
{
    return hashFinalise ((a * 0x9E3779B9u) ^ saltHalf);
}

constexpr uint32_t hashMix (uint32_t a, uint32_t b) noexcept { return hashMixSalted (a, hashSalt (b)); }

/// Position-keyed random number in [0, 1) with steps of 2^-24: the same seed, key
/// (a sixteenth or bar index, low 32 bits) and salt decide the same way on every pass.
constexpr float unitRandom (uint32_t seed, int64_t key, uint32_t salt) noexcept
{
    return (float) (hashMix (hashMix (seed, (uint32_t) key), salt) >> 8) * (1.0f / 16777216.0f);
}

// Salts that separate the uses of unitRandom.
namespace salt
{
    constexpr uint32_t ghost = 25605;
    constexpr uint32_t weakHit = 255;
    constexpr uint32_t throwHit = 51799;
    constexpr uint32_t timeMotion = 125;
    constexpr uint32_t autoFreeze = 350;
} // namespace salt
} // namespace vk
