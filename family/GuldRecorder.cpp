#include "GuldRecorder.h"

#include <algorithm>
#include <exception>

namespace vk
{
// One recording's storage as Readers see it. The pointers are fixed when the ring is made; the
// vectors move in only when the ring is retired, so the memory stays put for pinned Readers.
struct GuldRecorder::Ring
{
    const int16_t* pcm = nullptr;
    const uint8_t* peaks = nullptr;
    const GuldEvent* events = nullptr;
    uint64_t capacity = 0;
    double sampleRate = 48000.0;

    std::vector<int16_t> keptPcm;
    std::vector<uint8_t> keptPeaks;
    std::vector<GuldEvent> keptEvents;
    Ring* next = nullptr; // retired list
};

GuldRecorder::~GuldRecorder()
{
    // No Reader outlives the recorder: the editor goes before the engine.
    delete live.load();
    destroy (retired.load());
}

uint64_t GuldRecorder::framesFor (double rate, int minutes) noexcept
{
    const double exact = std::floor ((double) std::max (minutes, 1) * rate * 60.0);
    if (! (exact >= 1.0 && exact < 1.0e15))
        return 0;
    return (uint64_t) exact & ~(kBlockFrames - 1);
}

void GuldRecorder::prepare (double newSampleRate, int minutes)
{
    const uint64_t frames = framesFor (newSampleRate, minutes);
    // The rate must match too: 10 minutes at 48 kHz and 5 at 96 kHz are the same frame count,
    // and keeping the ring would replay the old recording at the wrong speed.
    const bool keep = frames == capacity && newSampleRate == sampleRate && ! pcm.empty();
    sampleRate = newSampleRate;
    if (keep)
        return;

    // Retire first: with no Reader inside, the old ring is freed before the new one is asked for.
    retireLive();

    Ring* ring = allocate (frames);
    if (ring == nullptr)
        ring = allocate (framesFor (newSampleRate, kFallbackMinutes));

    blockPeak = 0.0f;
    blockFrames = 0;
    eventCount.store (0, std::memory_order_release);
    written.store (0, std::memory_order_release);
    nextFrame = UINT64_MAX;
    // Published after the counters, so a Reader that pins the new ring never sees the old count.
    live.store (ring);
}

GuldRecorder::Ring* GuldRecorder::allocate (uint64_t frames)
{
    if (frames == 0 || frames > allocationLimitBytes / 4)
        return nullptr;

    try
    {
        std::vector<int16_t> newPcm ((size_t) (2 * frames));
        std::vector<uint8_t> newPeaks ((size_t) (frames / kBlockFrames));
        std::vector<GuldEvent> newLog (kEventSlots);
        Ring* ring = new Ring;

        pcm = std::move (newPcm);
        peaks = std::move (newPeaks);
        eventLog = std::move (newLog);
        capacity = frames;

        ring->pcm = pcm.data();
        ring->peaks = peaks.data();
        ring->events = eventLog.data();
        ring->capacity = capacity;
        ring->sampleRate = sampleRate;
        return ring;
    }
    catch (const std::exception&) // bad_alloc, or length_error for an absurd size
    {
        return nullptr;
    }
}

void GuldRecorder::retireLive()
{
    Ring* old = live.exchange (nullptr);
    capacity = 0;
    if (old == nullptr)
        return; // the vectors are empty whenever no ring is live

    old->keptPcm.swap (pcm);
    old->keptPeaks.swap (peaks);
    old->keptEvents.swap (eventLog);
    old->next = nullptr;
    pushRetired (old);
    reclaim();
}

void GuldRecorder::pushRetired (Ring* list) const noexcept
{
    Ring* tail = list;
    while (tail->next != nullptr)
        tail = tail->next;

    tail->next = retired.load();
    while (! retired.compare_exchange_weak (tail->next, list))
    {
    }
}

void GuldRecorder::reclaim() const noexcept
{
    // Every ring on the list was unpublished before it was pushed. A Reader that pinned one
    // counted itself in before that, so a zero count seen after taking the list means none
    // can still hold it; Readers counted in later pinned a newer ring.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        Ring* list = retired.exchange (nullptr);
        if (list == nullptr)
            return;

        if (readers.load() == 0)
        {
            destroy (list);
            return;
        }

        pushRetired (list);
        // The last Reader may have left while we held the list and found nothing to free.
        if (readers.load() != 0)
            return;
    }
}

void GuldRecorder::destroy (Ring* list) noexcept
{
    while (list != nullptr)
    {
        Ring* next = list->next;
        delete list;
        list = next;
    }
}

template <typename T>
GuldRecorder::Span GuldRecorder::copyRing (const Ring* ring, const T* src, uint64_t length, int per,
                                           uint64_t unitFrames, uint64_t first, int count,
                                           T* dest) const noexcept
{
    if (count <= 0)
        return { first, 0 };

    const auto clear = [&] (uint64_t from, uint64_t to) {
        std::fill (dest + (size_t) (from - first) * (size_t) per, dest + (size_t) (to - first) * (size_t) per, T {});
    };
    clear (first, first + (uint64_t) count);
    if (length == 0 || live.load() != ring)
        return { first, 0 };

    const uint64_t held = written.load (std::memory_order_acquire) / unitFrames;
    if (first >= held)
        return { first, 0 };
    const uint64_t end = first + std::min ((uint64_t) count, held - first);
    uint64_t begin = std::max (first, held > length ? held - length : 0);
    if (begin >= end)
        return { first, 0 }; // everything asked for has been overwritten already

    // Acquire loads: any value of a newer pass that they meet makes the second look at
    // `written` show that pass.
    size_t index = (size_t) (begin % length) * (size_t) per;
    const size_t wrap = (size_t) length * (size_t) per;
    for (uint64_t p = begin; p < end; ++p)
    {
        T* to = dest + (size_t) (p - first) * (size_t) per;
        for (int k = 0; k < per; ++k)
            to[k] = fetch (src[index + (size_t) k]);
        index += (size_t) per;
        if (index == wrap)
            index = 0;
    }

    const uint64_t after = written.load (std::memory_order_acquire) / unitFrames;
    if (live.load() != ring)
    {
        clear (begin, end);
        return { first, 0 };
    }

    // The unit numbered `after` may be half written, and it lands where after - length lived.
    const uint64_t safe = after + 1 > length ? after + 1 - length : 0;
    if (safe > begin)
    {
        const uint64_t cut = std::min (safe, end);
        clear (begin, cut);
        begin = cut;
    }
    return { begin, (int) (end - begin) };
}

GuldRecorder::Reader::Reader (const GuldRecorder& r) noexcept : recorder (r)
{
    recorder.readers.fetch_add (1);
    ring = recorder.live.load();
}

GuldRecorder::Reader::~Reader()
{
    if (recorder.readers.fetch_sub (1) == 1)
        recorder.reclaim();
}

uint64_t GuldRecorder::Reader::capacity() const noexcept { return ring != nullptr ? ring->capacity : 0; }

double GuldRecorder::Reader::sampleRate() const noexcept { return ring != nullptr ? ring->sampleRate : 48000.0; }

bool GuldRecorder::Reader::current() const noexcept { return ring != nullptr && recorder.live.load() == ring; }

uint64_t GuldRecorder::Reader::written() const noexcept
{
    const uint64_t w = recorder.written.load (std::memory_order_acquire);
    return current() ? w : 0;
}

GuldRecorder::Span GuldRecorder::Reader::copyFrames (uint64_t firstFrame, int count, int16_t* dest) const noexcept
{
    if (ring == nullptr)
        return recorder.copyRing<int16_t> (ring, nullptr, 0, 2, 1, firstFrame, count, dest);
    return recorder.copyRing (ring, ring->pcm, ring->capacity, 2, 1, firstFrame, count, dest);
}

GuldRecorder::Span GuldRecorder::Reader::copyPeaks (uint64_t firstBlock, int count, uint8_t* dest) const noexcept
{
    if (ring == nullptr)
        return recorder.copyRing<uint8_t> (ring, nullptr, 0, 1, kBlockFrames, firstBlock, count, dest);
    return recorder.copyRing (ring, ring->peaks, ring->capacity / kBlockFrames, 1, kBlockFrames, firstBlock,
                              count, dest);
}

const GuldEvent* GuldRecorder::Reader::events() const noexcept { return ring != nullptr ? ring->events : nullptr; }
} // namespace vk
