#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vk
{
// One logged note. The reset record is { 0, 0, 0, 0, 1 }.
struct GuldEvent
{
    uint64_t position = 0;  // absolute frame, on the same axis as GuldRecorder::written
    uint8_t lane = 0;       // one MIDI track and channel per lane
    uint8_t note = 0;
    uint8_t velocity = 0;   // 128 and above export as 127
    uint8_t sixteenths = 1; // note length
};

// ZAZO: the last minutes of the output as a ring of int16 frames, plus one overview byte per
// 1024 frames. The audio thread is the only writer; it never waits for a reader.
//
// Readers off the audio thread go through Reader rather than the vectors: a re-preparation
// that changes the ring moves the old vectors into a retired ring that lives until the last
// Reader has gone, so a pinned reader never touches freed or foreign memory.
class GuldRecorder
{
    struct Ring;

public:
    static constexpr uint64_t kBlockFrames = 1024;
    static constexpr size_t kEventSlots = 65536;
    static constexpr float kSilence = 0.00001f; // |L| + |R| at or below this is silence
    static constexpr int kFallbackMinutes = 2;

    GuldRecorder() = default;
    ~GuldRecorder();
    GuldRecorder (const GuldRecorder&) = delete;
    GuldRecorder& operator= (const GuldRecorder&) = delete;

    /// Ring length for max (minutes, 1) minutes at sampleRate, rounded down to a multiple of
    /// 1024 frames; 0 when the rate is not a positive, sane number.
    static uint64_t framesFor (double sampleRate, int minutes) noexcept;

    /// Audio thread (or before processing starts), never concurrently with write(). May allocate.
    /// Keeps the recording when neither the ring length nor the sample rate changes; otherwise
    /// starts an empty ring of framesFor (sampleRate, minutes), or of two minutes when that
    /// cannot be had, or no ring at all (capacity 0, writes ignored) when neither can.
    /// Never waits for readers: a replaced ring is freed by whoever sees the last reader leave.
    void prepare (double sampleRate, int minutes);

    /// Audio thread, once per output frame: no allocation, no lock, no system call.
    /// Records when playing, or when |L| + |R| > kSilence; samples clip to +-32767.
    void write (float left, float right, bool playing) noexcept { writeRun (&left, &right, 1, playing); }

    /// write() for n frames, with the ring position and the block peak kept in registers;
    /// the run's samples first, then the count once (release): readers see whole frames.
    void writeRun (const float* left, const float* right, int n, bool playing) noexcept
    {
        if (capacity == 0)
            return;
        uint64_t w = written.load (std::memory_order_relaxed);
        size_t i = w == nextFrame ? nextSlot : (size_t) (w % capacity);
        int16_t* out = pcm.data();
        // The ring is far larger than any cache: the lines a run two runs on will write are
        // asked for now, so their stores do not wait for memory one line after another.
        for (uint64_t ahead = 0; ahead < (uint64_t) n; ahead += 16) // 16 frames per line
            __builtin_prefetch (out + 2 * ((i + 2 * (uint64_t) n + ahead) % capacity), 1, 3);
        float peak = blockPeak;
        int32_t frames = blockFrames;
        for (int t = 0; t < n; ++t)
        {
            const float l = left[t], r = right[t];
            if (! playing && std::abs (l) + std::abs (r) <= kSilence)
                continue;
            publish (out[2 * i], toPcm (l));
            publish (out[2 * i + 1], toPcm (r));
            // A NaN counts as 0 and never enters the peak. The frame's larger side is found
            // first, so the peak's chain from frame to frame is one comparison, not two.
            const float al = std::abs (l) == std::abs (l) ? std::abs (l) : 0.0f;
            const float ar = std::abs (r) == std::abs (r) ? std::abs (r) : 0.0f;
            const float louder = ar > al ? ar : al;
            peak = louder > peak ? louder : peak;
            if (++frames == (int32_t) kBlockFrames)
            {
                const float scaled = peak * 255.0f;
                publish (peaks[(size_t) ((w / kBlockFrames) % (capacity / kBlockFrames))],
                         scaled < 255.0f ? (uint8_t) scaled : (uint8_t) 255);
                peak = 0.0f;
                frames = 0;
            }
            i = i + 1 == capacity ? 0 : i + 1;
            ++w;
        }
        written.store (w, std::memory_order_release);
        nextFrame = w;
        nextSlot = i;
        blockPeak = peak;
        blockFrames = frames;
    }

    // Frames (or overview blocks) first .. first + count - 1 that a copy delivered intact.
    struct Span
    {
        uint64_t first = 0;
        int count = 0;
    };

    // Pins the ring that is live when the Reader is made, for as long as the Reader exists.
    // Message thread or any other thread except the audio thread: the last Reader out frees
    // rings that re-preparations retired. Making one costs two atomic operations.
    class Reader
    {
    public:
        explicit Reader (const GuldRecorder& recorder) noexcept;
        ~Reader();
        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;

        /// No ring: not prepared yet, or even the fallback allocation failed.
        bool empty() const noexcept { return ring == nullptr; }

        /// The pinned ring's length in frames (0 when empty) and sample rate (48000 when empty);
        /// neither changes while the Reader lives.
        uint64_t capacity() const noexcept;
        double sampleRate() const noexcept;

        /// False once a re-preparation has replaced the pinned ring.
        bool current() const noexcept;

        /// Frames written into the pinned ring so far (acquire); 0 once it has been replaced.
        uint64_t written() const noexcept;

        /// Copies frames firstFrame .. firstFrame + count - 1 into dest (2 x count samples,
        /// interleaved; dest[0] is the left sample of firstFrame). Returns the frames that were
        /// held when the copy began and that the writer cannot have touched before it ended;
        /// every other frame in dest is zero. The oldest held frame is never returned, since it
        /// is the next one the writer overwrites. Empty once the ring has been replaced.
        Span copyFrames (uint64_t firstFrame, int count, int16_t* dest) const noexcept;

        /// The same for overview bytes: block k covers frames 1024k .. 1024k + 1023 and exists
        /// once that whole block has been written.
        Span copyPeaks (uint64_t firstBlock, int count, uint8_t* dest) const noexcept;

        /// The event log, kEventSlots records (null when empty). Only preparation writes it in
        /// this plug-in, so it is stable while pinned.
        const GuldEvent* events() const noexcept;

    private:
        const GuldRecorder& recorder;
        const Ring* ring = nullptr;
    };

    // The fields. The audio thread owns the vectors, capacity and sampleRate; other threads
    // read them through a Reader (a re-preparation may swap them at any time).
    std::atomic<double> bpm { 124.0 };   // tempo of the latest engine call; engine writes, anyone reads
    std::vector<int16_t> pcm;            // interleaved L/R ring, 2 x capacity; release stores per sample
    std::vector<uint8_t> peaks;          // block peak x 255, capacity / 1024; release stores
    std::vector<GuldEvent> eventLog;     // kEventSlots records; next at eventCount mod kEventSlots
    uint64_t capacity = 0;               // frames, a multiple of 1024; 0 records nothing
    double sampleRate = 48000.0;
    float blockPeak = 0.0f;              // peak of the overview block being filled
    int32_t blockFrames = 0;             // frames in that block, 0..1023
    std::atomic<uint64_t> written { 0 }; // frames since the restart; stored after the frame (release)
    std::atomic<uint64_t> eventCount { 0 };
    uint64_t nextFrame = UINT64_MAX; // audio thread only: the frame that goes into nextSlot
    size_t nextSlot = 0;

    // Largest pcm allocation, in bytes, that prepare() may attempt; a larger ring counts as a
    // failed allocation. Lets the fallback be exercised without exhausting memory.
    uint64_t allocationLimitBytes = UINT64_MAX;

private:
    static int16_t toPcm (float x) noexcept
    {
        // NaN records as silence: converting it to an integer would be undefined. Rounded half
        // away from zero. Written without branches: the sign of audio is a coin toss that
        // would cost a mispredicted branch every other frame.
        const float limited = std::min (std::max (x, -1.0f), 1.0f);
        const float v = 32767.0f * (x == x ? limited : 0.0f);
        return (int16_t) (int) (v + std::copysign (0.5f, v));
    }

    // Atomic access to plain elements (what std::atomic_ref does in C++20), so a reader that
    // races the writer on the oldest frames reads a defined value and throws it away.
    template <typename T>
    static void publish (T& slot, T value) noexcept { __atomic_store_n (&slot, value, __ATOMIC_RELEASE); }

    template <typename T>
    static T fetch (const T& slot) noexcept { return __atomic_load_n (&slot, __ATOMIC_ACQUIRE); }

    template <typename T>
    Span copyRing (const Ring* ring, const T* src, uint64_t length, int per, uint64_t unitFrames,
                   uint64_t first, int count, T* dest) const noexcept;

    Ring* allocate (uint64_t frames);
    void retireLive();
    void pushRetired (Ring* list) const noexcept;
    void reclaim() const noexcept;
    static void destroy (Ring* list) noexcept;

    // Hand-over to readers. live: written by prepare, read by Readers. retired: rings waiting
    // for the last reader; pushed by prepare, taken by whoever reclaims. readers: Readers alive.
    std::atomic<Ring*> live { nullptr };
    mutable std::atomic<Ring*> retired { nullptr };
    mutable std::atomic<int32_t> readers { 0 };
};
} // namespace vk
