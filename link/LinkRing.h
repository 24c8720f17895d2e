#pragma once

#include <cstdint>
#include <string>

namespace vk
{
// Vozudiz: "slingan.ring", mapped shared by this plug-in (the writer) and KOLV (the reader).
// The layout is the whole protocol. Four channel blocks of kChannelBytes, channel c at
// c * kChannelBytes, little-endian:
//   0  magic u32 (bytes 47 4E 4C 53)   4  version u32 = 1
//   8  writeCount u64: frames ever written, raised after the frame is stored (release)
//   16 heartbeatMs i64: wall clock at the end of the last block that sent
//   24 reserved, zero
//   64 kSlots stereo float frames; frame k lives in slot k mod kSlots (20 s at 48 kHz).
class LinkRing
{
public:
    static constexpr int kChannels = 4;
    static constexpr uint32_t kMagic = 0x534C4E47;
    static constexpr uint32_t kVersion = 1;
    static constexpr int64_t kSlots = 960000;
    static constexpr int64_t kHeaderBytes = 64;
    static constexpr int64_t kChannelBytes = kHeaderBytes + 8 * kSlots;
    static constexpr int64_t kFileBytes = kChannels * kChannelBytes;
    static constexpr double kFrameRateHz = 48000.0;

    LinkRing() = default;
    ~LinkRing();
    LinkRing (const LinkRing&) = delete;
    LinkRing& operator= (const LinkRing&) = delete;

    /// "<config folder>/Grovsmedja/Vozudiz/slingan.ring"; empty when HOME is unusable.
    static std::string defaultPath();

    /// Ring frames per host sample: 48000 / sampleRate above 8000 Hz, else 6.
    static double stepFor (double sampleRate) noexcept;

    /// Opens or creates the ring and maps it. Returns isOpen(). Once open it stays open:
    /// later calls return true without touching the file. A failure leaves nothing
    /// mapped, so the next call simply tries again.
    bool open();
    bool open (const std::string& file);
    bool isOpen() const noexcept { return base != nullptr; }

    /// Stores (l, r) as the channel's next frame, then raises its writeCount.
    /// channel 0..3, clamped. Plain memory stores only; nothing while closed.
    void write (int channel, float l, float r) noexcept;

    /// Resamples the host rate to the ring's 48 kHz by dropping or repeating frames:
    /// phase += step, then one write() per whole frame the phase holds. Returns the
    /// frames written. phase is the caller's and carries across blocks; nothing moves
    /// while closed.
    int send (int channel, float l, float r, double step, double& phase) noexcept;
    /// send() for n frames of l[i] * gain, r[i] * gain; returns the frames written.
    int sendRun (int channel, const float* l, const float* r, int n, float gain, double step, double& phase) noexcept;

    /// Stores the wall clock (ms since 1970-01-01 UTC) as the channel's heartbeatMs.
    void stampHeartbeat (int channel) noexcept;

private:
    unsigned char* channelBlock (int channel) const noexcept;

    // The whole file, MAP_SHARED. The audio thread writes through it; KOLV reads it from another process.
    unsigned char* base = nullptr;
};
} // namespace vk
