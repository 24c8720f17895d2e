#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sj
{
// Single-writer snapshot behind a sequence counter. The payload is kept as atomic words so a
// reader racing a write copies a mixture at worst, never undefined behaviour, and the counter
// check throws that copy away. Release stores and acquire loads of the words keep them
// between the two counter accesses without fences (which ThreadSanitizer cannot follow);
// on x86 they are plain moves.
// Writer: the audio thread (publish). Readers: any thread (read).
template <typename T>
class SeqBuffer
{
    static_assert (std::is_trivially_copyable_v<T>);
    static constexpr size_t kWords = (sizeof (T) + 3) / 4;

public:
    void beginWrite() noexcept { sequence.fetch_add (1, std::memory_order_relaxed); }

    void store (const T& value) noexcept
    {
        uint32_t tmp[kWords] {};
        std::memcpy (tmp, &value, sizeof (T));
        for (size_t i = 0; i < kWords; ++i)
            words[i].store (tmp[i], std::memory_order_release);
    }

    void endWrite() noexcept { sequence.fetch_add (1, std::memory_order_release); }

    void publish (const T& value) noexcept
    {
        beginWrite();
        store (value);
        endWrite();
    }

    /// Up to four attempts; true with a consistent copy in out, false when every attempt
    /// met a write in progress.
    bool read (T& out) const noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const uint32_t before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;

            uint32_t tmp[kWords];
            for (size_t i = 0; i < kWords; ++i)
                tmp[i] = words[i].load (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
            {
                std::memcpy (&out, tmp, sizeof (T));
                return true;
            }
        }
        return false;
    }

    uint32_t sequenceNumber() const noexcept { return sequence.load (std::memory_order_acquire); }

private:
    std::atomic<uint32_t> sequence { 0 };
    std::atomic<uint32_t> words[kWords] {};
};
} // namespace sj
