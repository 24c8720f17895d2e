/*
 * Mixes a bank of loops into the host's audio in time with its tempo and position, and moves from
 * loop to loop on bar lines. During a change the upper bands crossfade with equal power and the
 * low band switches at the halfway bar. Banks are built on a thread-pool job. They are handed to
 * the audio thread through the raw pointer feedBank, while feedBankOwner holds the ownership under
 * feedLock. A replaced bank waits in retired until blocksDone shows that no block that could have
 * read it is still running. loadGeneration orders loads and clears: a result is published only if
 * nothing newer came after it.
 */
#include "FeedPlayer.h"

#include "FeedLoader.h"

#include <algorithm>
#include <cmath>

namespace sj
{
namespace
{
    constexpr int kMaxCandidates = 128;
    // Added once for each time a candidate appears in the history.
    constexpr float kHistoryPenalty = 0.8f;
    // Used past the end of a fade so the outgoing gain equals what the cos branch gives at t = 1,
    // with no step between the two.
    constexpr float kBeyondQuarterCos = -4.371139e-8f; // cosf (pi / 2)
    constexpr float kHalfPi = 1.5707963f;

    // A remainder that is never negative, for bars before the host's zero: floorMod (-1, 4) is 3.
    int64_t floorMod (int64_t a, int64_t m) noexcept
    {
        const int64_t r = a % m;
        return r < 0 ? r + m : r;
    }

    // Linear read of loop at p quarter notes: the whole sample vector spans bars host bars.
    void readLoop (const FeedLoop& loop, double p, float& a, float& b) noexcept
    {
        const auto n = (int64_t) std::min (loop.left.size(), loop.right.size());
        if (n == 0 || ! std::isfinite (p))
        {
            a = b = 0.0f;
            return;
        }
        // The loop spans 4 * bars quarter notes. With 2 bars and p = 9, len is 8 and phase is 1/8.
        const double len = 4.0 * std::max (1, loop.bars);
        double phase = std::fmod (p, len) / len;
        if (phase < 0.0)
            phase += 1.0;
        const double x = (double) n * phase;
        int64_t k = (int64_t) x;
        const auto f = (float) (x - (double) k);
        if (k >= n) // phase rounded up to 1
            k = 0;
        // The last sample interpolates toward the first, so the loop joins up without a gap.
        const int64_t k1 = (k + 1) % n;
        const float* l = loop.left.data();
        const float* r = loop.right.data();
        a = l[k] + (l[k1] - l[k]) * f;
        b = r[k] + (r[k1] - r[k]) * f;
    }
} // namespace

// Returns -1 for an empty bank and a random index when current is out of range. Otherwise it
// returns the lowest-scoring of at most 128 other loops. With traits in 0..1 the weighted distance
// reaches at most 3.1. A one-loop bank returns current.
int32_t chooseFeedNext (const FeedBank& bank, int32_t current, const std::array<int32_t, 4>& history,
                        float variation, uint32_t& random) noexcept
{
    const auto count = (int32_t) bank.loops.size();
    if (count == 0)
        return -1;
    if (current < 0 || current >= count)
        return (int32_t) (vk::hashFinalise (random++) % (uint32_t) count);

    const FeedLoop& cur = *bank.loops[(size_t) current];
    // Scale of the random term: 0.1 at variation 0 and 1.3 at variation 1.
    const float spread = 0.1f + 1.2f * variation;
    int32_t best = current;
    float bestScore = std::numeric_limits<float>::infinity();
    int candidates = 0;
    for (int32_t j = 0; j < count && candidates < kMaxCandidates; ++j)
    {
        if (j == current)
            continue;
        ++candidates;
        const FeedLoop& c = *bank.loops[(size_t) j];
        float score = std::abs (c.trait2 - cur.trait2) * 1.3f + std::abs (c.trait1 - cur.trait1)
                      + std::abs (c.trait3 - cur.trait3) * 0.8f;
        // A loop listed twice in the history gets 1.6.
        for (const int32_t h : history)
            if (h == j)
                score += kHistoryPenalty;
        // The strict comparison below lets an earlier loop keep a tie.
        score += (float) (vk::hashFinalise (random++) >> 8) * (1.0f / 16777216.0f) * spread;
        if (score < bestScore)
        {
            bestScore = score;
            best = j;
        }
    }
    return best;
}

void FeedPlayer::prepare (double sampleRate) noexcept
{
    feedSampleRate = (float) sampleRate;
    for (auto& c : feedCross)
        c.prepare (std::min (kCrossHz, 0.45 * sampleRate), sampleRate);
    // Clears the playing state so the next process starts from a fresh pick.
    feedCurrent = -1;
    feedNext = -1;
    feedFading = false;
}

void FeedPlayer::process (double bpm, double position, bool playing, float* left, float* right, int n,
                          float matning, float byteChoice, float overgangChoice, float variation) noexcept
{
    // Counted before feedBank is read, while Done's destructor publishes blocksDone on every
    // return path. A bank retired when blocksBegun is B may still be read by block B, so it is
    // freed only once blocksDone reaches B.
    const uint64_t block = blocksBegun.load (std::memory_order_relaxed) + 1;
    blocksBegun.store (block); // before the bank is loaded: see blocksBegun
    struct Done
    {
        std::atomic<uint64_t>& done;
        uint64_t block;
        ~Done() { done.store (block, std::memory_order_release); }
    } const done { blocksDone, block };

    // Both choices are clamped to table indices. The fade is then limited to half the change
    // interval.
    const int32_t change = kChanges[std::clamp ((int) byteChoice, 0, 3)];
    int32_t fadeBars = kFades[std::clamp ((int) overgangChoice, 0, 2)];
    if (change > 0 && change / 2 < fadeBars)
        fadeBars = change / 2;

    const FeedBank* bank = feedBank.load();
    // Nothing is mixed, so the host's audio passes through unchanged.
    if (bank == nullptr || bank->loops.empty() || matning <= kOffMatning)
    {
        feedShownCurrent.store (-1);
        feedShownNext.store (-1);
        return;
    }

    const auto count = (int32_t) bank->loops.size();
    // Runs on the first block and after a smaller bank arrives.
    if (feedCurrent < 0 || feedCurrent >= count)
    {
        feedCurrent = (int32_t) (draw() % (uint32_t) count);
        feedFading = false;
        feedNext = -1;
    }
    // A smaller bank arrived mid-transition: the incoming loop is gone.
    if (feedFading && (feedNext < 0 || feedNext >= count))
    {
        feedFading = false;
        feedNext = -1;
    }

    // Quarter notes per sample: at 120 BPM and 48 kHz, 1/24000.
    const double step = bpm / 60.0 / (double) feedSampleRate;
    for (int i = 0; i < n; ++i)
    {
        const double p = position + i * step;
        const double barPos = p / 4.0;
        const auto bar = (int64_t) std::floor (barPos);

        // The bar logic runs once per bar crossing, including host jumps.
        if (bar != feedLastBar)
        {
            // A jump back before a running transition began would hold it at its start until
            // the host came back there, blocking every change meanwhile.
            if (feedFading && bar < feedFadeStart)
            {
                feedFading = false;
                feedNext = -1;
            }
            feedLastBar = bar;
            // Completing the change also records the new loop in the four-entry history ring.
            if (feedFading && bar >= feedFadeStart + fadeBars)
            {
                feedCurrent = feedNext;
                feedHistory[(size_t) feedHistoryPos] = feedCurrent;
                feedHistoryPos = (feedHistoryPos + 1) % 4;
                feedFading = false;
                feedNext = -1;
            }
            // The exchange clears a pending request even when no change can start.
            const bool req = feedChangeNow.exchange (false);
            // A scheduled change starts fadeBars before a multiple of change so that it ends on
            // that multiple. With change 8 and fade 2 it starts at bars 6, 14 and so on.
            if (! feedFading && count >= 2
                && (req || (change > 0 && floorMod (bar, change) == change - fadeBars)))
            {
                feedNext = chooseFeedNext (*bank, feedCurrent, feedHistory, variation, feedRandom);
                if (feedNext >= 0 && feedNext != feedCurrent)
                {
                    feedFading = true;
                    feedFadeStart = bar;
                    // Left over from the last transition, the filter states would click.
                    for (auto& c : feedCross)
                        c.reset();
                }
            }
        }

        // While stopped the bar state still follows the position, but the audio is left as it is.
        if (! playing)
            continue;

        float a, b;
        readLoop (*bank->loops[(size_t) feedCurrent], p, a, b);
        if (feedFading && feedNext >= 0 && feedNext < count)
        {
            float ai, bi;
            readLoop (*bank->loops[(size_t) feedNext], p, ai, bi);
            // Progress through the fade in bars; dividing by at least 1 avoids division by zero.
            const double t = (barPos - (double) feedFadeStart) / std::max (fadeBars, 1);
            float out, in;
            if (t < 0.0)
            {
                out = 1.0f;
                in = 0.0f;
            }
            else if (t > 1.0)
            {
                out = kBeyondQuarterCos;
                in = 1.0f;
            }
            else
            {
                out = std::cos ((float) t * kHalfPi);
                in = std::sin ((float) t * kHalfPi);
            }
            float lowA, highA, lowB, highB, lowAi, highAi, lowBi, highBi;
            feedCross[0].split (a, lowA, highA);
            feedCross[1].split (b, lowB, highB);
            feedCross[2].split (ai, lowAi, highAi);
            feedCross[3].split (bi, lowBi, highBi);
            // The bass switches hard at the integer midpoint: with fadeBars 3 it switches one bar
            // in.
            const bool bassIn = barPos >= (double) (feedFadeStart + fadeBars / 2);
            a = out * highA + in * highAi + (bassIn ? lowAi : lowA);
            b = out * highB + in * highBi + (bassIn ? lowBi : lowB);
        }
        // matning 0 leaves the host audio and 1 gives the loop alone.
        left[i] = left[i] * (1.0f - matning) + a * matning;
        right[i] = right[i] * (1.0f - matning) + b * matning;
    }

    const double startBar = position / 4.0;
    feedShownCurrent.store (feedCurrent);
    feedShownNext.store (feedFading ? feedNext : -1);
    feedShownFade.store (feedFading ? (float) std::clamp ((startBar - (double) feedFadeStart) / std::max (fadeBars, 1), 0.0, 1.0)
                                    : 0.0f);
    // Bars to the next multiple of change: at startBar 5.5 with change 4, (1 + 1) * 4 - 5.5 = 2.5.
    if (change > 0)
        feedShownBars.store ((float) ((std::floor (startBar / change) + 1.0) * change - startBar));
    else
        feedShownBars.store (feedFading ? (float) ((double) (feedFadeStart + fadeBars) - startBar) : -1.0f);
}

void FeedPlayer::retire (std::shared_ptr<const FeedBank> old)
{
    // Records the current blocksBegun. Both callers hold feedLock while they call it.
    if (old != nullptr)
        retired.push_back ({ std::move (old), blocksBegun.load() });
}

void FeedPlayer::releaseRetired()
{
    std::vector<std::shared_ptr<const FeedBank>> unread;
    {
        const juce::ScopedLock lock (feedLock);
        // The acquire pairs with Done's release store.
        const uint64_t done = blocksDone.load (std::memory_order_acquire);
        for (auto it = retired.begin(); it != retired.end();)
        {
            if (it->freeAfter <= done)
            {
                unread.push_back (std::move (it->bank));
                it = retired.erase (it);
            }
            else
                ++it;
        }
    }
    // unread goes here, outside the lock the status display waits on.
}

void FeedPlayer::clear()
{
    {
        const juce::ScopedLock lock (feedLock);
        // The increment makes a running load stop and keeps it from publishing.
        ++loadGeneration;
        // The pointer is cleared before the owner is retired, so blocks that begin afterwards see
        // nullptr.
        feedBank.exchange (nullptr);
        retire (std::move (feedBankOwner));
        feedBankOwner.reset();
        feedFiles.clear();
        feedLoading.store (false);
    }
    releaseRetired();
}

void FeedPlayer::publish (std::shared_ptr<const FeedBank> bank, const juce::StringArray& files)
{
    // Uses the current generation, so a later clear or load still wins.
    publishLoaded (std::move (bank), files, loadGeneration.load());
}

void FeedPlayer::publishLoaded (std::shared_ptr<const FeedBank> bank, const juce::StringArray& files,
                                uint32_t generation)
{
    {
        const juce::ScopedLock lock (feedLock);
        if (generation != loadGeneration.load())
            return; // RENSA or a newer load came after this one and owns feedLoading
        // A null or empty bank leaves the current one in place but still ends the loading state.
        if (bank != nullptr && ! bank->loops.empty())
        {
            auto old = std::exchange (feedBankOwner, bank);
            feedFiles = files;
            // The pointer is swapped before the old bank is retired, so the recorded blocksBegun
            // covers every block that read the old bank.
            feedBank.exchange (bank.get());
            retire (std::move (old));
        }
        feedLoading.store (false);
    }
    releaseRetired();
}

void FeedPlayer::load (const juce::StringArray& paths, juce::ThreadPool& pool, std::weak_ptr<int> alive)
{
    const uint32_t generation = ++loadGeneration;
    feedLoading.store (true);
    pool.addJob ([this, paths, generation, alive] {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        auto stop = [&] {
            // The job stops when the owner is gone, the pool asks it to exit, or a newer load or
            // clear has raised the generation.
            return alive.expired() || (job != nullptr && job->shouldExit()) || loadGeneration.load() != generation;
        };
        auto bank = loadFeedBank (paths, stop);
        // Holding the lock on alive keeps the owner alive while the result is published.
        if (const auto guard = alive.lock())
            publishLoaded (std::move (bank), paths, generation);
    });
}

int FeedPlayer::numLoops() const
{
    const juce::ScopedLock lock (feedLock);
    // Reads the owning pointer under the lock, not the audio thread's raw pointer.
    return feedBankOwner != nullptr ? (int) feedBankOwner->loops.size() : 0;
}

juce::String FeedPlayer::loopName (int index) const
{
    const juce::ScopedLock lock (feedLock);
    if (feedBankOwner == nullptr || index < 0 || index >= (int) feedBankOwner->loops.size())
        return {};
    return feedBankOwner->loops[(size_t) index]->displayName;
}

juce::StringArray FeedPlayer::files() const
{
    const juce::ScopedLock lock (feedLock);
    return feedFiles;
}
} // namespace sj
