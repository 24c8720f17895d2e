#include "LinkRing.h"

#include "family/UserDirs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vk
{
namespace
{
static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the ring file is little-endian and mapped as is");
static_assert (std::atomic<uint64_t>::is_always_lock_free && sizeof (std::atomic<uint64_t>) == 8,
               "writeCount is shared with another process: it must be a plain lock-free 8-byte word");
static_assert (std::atomic<int64_t>::is_always_lock_free && sizeof (std::atomic<int64_t>) == 8);
static_assert (LinkRing::kFileBytes == 30720256 && LinkRing::kChannelBytes % 8 == 0);

constexpr size_t kZeroChunkBytes = 65536;
constexpr int kPublishAttempts = 3;

std::atomic<uint64_t>& headWord (unsigned char* block) noexcept { return *reinterpret_cast<std::atomic<uint64_t>*> (block); }
std::atomic<uint64_t>& writeCount (unsigned char* block) noexcept { return *reinterpret_cast<std::atomic<uint64_t>*> (block + 8); }
std::atomic<int64_t>& heartbeat (unsigned char* block) noexcept { return *reinterpret_cast<std::atomic<int64_t>*> (block + 16); }

enum class Found { none, ring, wrongSize, unusable };

Found look (const std::string& file)
{
    struct stat st;
    if (::stat (file.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
            return Found::unusable;
        // A link pointing nowhere: creating through it would put the ring wherever it points.
        return ::lstat (file.c_str(), &st) == 0 ? Found::unusable : Found::none;
    }
    // A FIFO or a device at this path would block or swallow the writes: leave it alone.
    if (! S_ISREG (st.st_mode))
        return Found::unusable;
    return st.st_size == LinkRing::kFileBytes ? Found::ring : Found::wrongSize;
}

bool writeZeros (int fd)
{
    static const char zeros[kZeroChunkBytes] = {};
    int64_t left = LinkRing::kFileBytes;
    while (left > 0)
    {
        const size_t chunk = (size_t) std::min<int64_t> (left, (int64_t) kZeroChunkBytes);
        const ssize_t done = ::write (fd, zeros, chunk);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        left -= done;
    }
    return true;
}

// Builds a fresh ring beside `file` and puts it in place. It is never truncated where it
// lies: a process (an older KOLV, another instance) may have that file mapped, and a
// mapped file cut short kills it with SIGBUS, or its writes land in the new ring.
// Replacing the name leaves such a process its old file. False when nothing was placed.
bool createRing (const std::string& file, bool replace)
{
    // Unique per call: two instances in one host may prepare at the same time. A leftover
    // of this name can only come from a dead process that had our pid.
    static std::atomic<unsigned> serial { 0 };
    const std::string temp = file + "." + std::to_string ((long) ::getpid()) + "-"
                             + std::to_string (serial.fetch_add (1)) + ".tmp";
    ::unlink (temp.c_str());
    const int fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    const bool written = writeZeros (fd);
    const bool closed = ::close (fd) == 0;
    bool placed = false;
    if (written && closed)
    {
        if (replace)
            placed = ::rename (temp.c_str(), file.c_str()) == 0;
        // link() refuses to overwrite: a ring another process finished meanwhile wins, so both map the same file.
        else if (::link (temp.c_str(), file.c_str()) == 0 || errno == EEXIST)
            placed = true;
        else
            placed = ::rename (temp.c_str(), file.c_str()) == 0; // file systems without hard links
    }
    ::unlink (temp.c_str());
    return placed;
}

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23; // the Linux value, for C libraries that predate it
#endif

unsigned char* mapRing (const std::string& file)
{
    const int fd = ::open (file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    struct stat st;
    void* p = MAP_FAILED;
    if (::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_size == LinkRing::kFileBytes)
        p = ::mmap (nullptr, (size_t) LinkRing::kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close (fd);
    if (p == MAP_FAILED)
        return nullptr;
    // Every page mapped writable now, off the audio thread: otherwise the first store into
    // each 4 KiB of the ring would stop the audio thread for a page fault. Content is left
    // as it is. Kernels before 5.14 refuse the advice, and the faults come as before.
    ::madvise (p, (size_t) LinkRing::kFileBytes, kPopulateWrite);
    return static_cast<unsigned char*> (p);
}
} // namespace

LinkRing::~LinkRing()
{
    if (base != nullptr)
        ::munmap (base, (size_t) kFileBytes);
}

std::string LinkRing::defaultPath()
{
    const std::string config = userDir ("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : config + "/Grovsmedja/Vozudiz/slingan.ring";
}

double LinkRing::stepFor (double sampleRate) noexcept
{
    return sampleRate > 8000.0 ? kFrameRateHz / sampleRate : 6.0;
}

bool LinkRing::open() { return isOpen() || open (defaultPath()); }

bool LinkRing::open (const std::string& file)
{
    if (isOpen())
        return true;
    if (file.empty())
        return false;

    std::error_code ec;
    std::filesystem::create_directories (std::filesystem::path (file).parent_path(), ec);

    // Each round either finds a ring or puts one in place; a name that keeps changing under us gives up.
    Found found = look (file);
    for (int attempt = 0; found != Found::ring && attempt < kPublishAttempts; ++attempt)
    {
        if (found == Found::unusable || ! createRing (file, found == Found::wrongSize))
            return false;
        found = look (file);
    }
    if (found != Found::ring)
        return false;

    base = mapRing (file);
    if (base == nullptr)
        return false;

    // A channel with a foreign magic starts over; a valid one keeps its counters and frames.
    for (int c = 0; c < kChannels; ++c)
    {
        unsigned char* block = channelBlock (c);
        uint32_t magic;
        std::memcpy (&magic, block, sizeof magic);
        if (magic != kMagic)
        {
            headWord (block).store (((uint64_t) kVersion << 32) | kMagic, std::memory_order_relaxed);
            writeCount (block).store (0, std::memory_order_release);
            heartbeat (block).store (0, std::memory_order_release);
        }
    }
    return true;
}

unsigned char* LinkRing::channelBlock (int channel) const noexcept
{
    return base + std::clamp (channel, 0, kChannels - 1) * kChannelBytes;
}

namespace
{
// The frame store behind write() and send(), file-local so send() inlines it (calls to a
// public function of a position-independent library stay calls); send runs every frame.
inline void storeFrame (unsigned char* block, float l, float r) noexcept
{
    // One writer per channel: a plain read of our own counter is enough.
    const uint64_t k = writeCount (block).load (std::memory_order_relaxed);
    float* frame = reinterpret_cast<float*> (block + LinkRing::kHeaderBytes) + 2 * (k % (uint64_t) LinkRing::kSlots);
    frame[0] = l;
    frame[1] = r;
    writeCount (block).store (k + 1, std::memory_order_release);
}
} // namespace

void LinkRing::write (int channel, float l, float r) noexcept
{
    if (base == nullptr)
        return;
    storeFrame (channelBlock (channel), l, r);
}

int LinkRing::send (int channel, float l, float r, double step, double& phase) noexcept
{
    if (base == nullptr)
        return 0;
    int written = 0;
    phase += step;
    if (phase < 1.0)
        return 0;
    unsigned char* block = channelBlock (channel);
    while (phase >= 1.0)
    {
        phase -= 1.0;
        storeFrame (block, l, r);
        ++written;
    }
    return written;
}

int LinkRing::sendRun (int channel, const float* l, const float* r, int n, float gain, double step,
                       double& phase) noexcept
{
    if (base == nullptr)
        return 0;
    // As send() frame by frame, with the count, the slot and the phase kept in registers:
    // this is the channel's only writer. A frame is never counted before it is stored.
    // (The phase is a local copy because the frames' stores could alias it, which would send
    // every frame's phase through memory.)
    unsigned char* block = channelBlock (channel);
    auto& count = writeCount (block);
    const uint64_t first = count.load (std::memory_order_relaxed);
    uint64_t k = first;
    auto slot = (int64_t) (k % (uint64_t) kSlots);
    float* frames = reinterpret_cast<float*> (block + kHeaderBytes);
    double p = phase;
    // The channel is far larger than any cache: the lines a run two runs on will write are
    // asked for now, so their stores do not wait for memory one line after another.
    for (int64_t ahead = 0; ahead < (int64_t) n; ahead += 8) // 8 frames per line
        __builtin_prefetch (frames + 2 * ((slot + 2 * n + ahead) % kSlots), 1, 3);
    if (step == 1.0 && p >= 0.0 && p < 1.0)
    {
        // At the ring's own rate the phase never moves and every frame is one slot: the
        // general loop's chain of phase additions would set the pace for nothing.
        // The run is stored first and counted once, after its last frame: a reader still
        // sees only whole frames below the count. Between wraps the slots follow one another.
        for (int i = 0; i < n;)
        {
            const int m = (int) std::min<int64_t> (n - i, kSlots - slot);
            float* to = frames + 2 * slot;
            for (int j = 0; j < m; ++j)
            {
                to[2 * j] = l[i + j] * gain;
                to[2 * j + 1] = r[i + j] * gain;
            }
            i += m;
            slot = slot + m == kSlots ? 0 : slot + m;
        }
        if (n > 0)
        {
            count.store (k + (uint64_t) n, std::memory_order_release);
            phase = (p + 1.0) - 1.0; // what the first step leaves, and every later one keeps
        }
        return n;
    }
    for (int i = 0; i < n; ++i)
    {
        p += step;
        while (p >= 1.0)
        {
            p -= 1.0;
            frames[2 * slot] = l[i] * gain;
            frames[2 * slot + 1] = r[i] * gain;
            slot = slot + 1 == kSlots ? 0 : slot + 1;
            count.store (++k, std::memory_order_release);
        }
    }
    phase = p;
    return (int) (k - first);
}

void LinkRing::stampHeartbeat (int channel) noexcept
{
    if (base == nullptr)
        return;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds> (sinceEpoch).count();
    heartbeat (channelBlock (channel)).store (ms, std::memory_order_relaxed);
}
} // namespace vk
