// Checks a jack_capture recording: the first channels are the signal fed to
// the plug-in, the rest are the plug-in's outputs.
// Usage: CaptureCheck FILE INPUT_CHANNELS EXPECTED_LAG TOLERANCE CEILING FLOOR_DB
// Exit 0 when every check holds, 1 when one fails, 2 on bad input.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using Complex = std::complex<double>;

void fft(std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const double pi = std::acos(-1.0);
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * pi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len)
        {
            Complex w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

struct Lag
{
    long frames;
    double clarity; // the peak over the largest value away from it
};

// Lag of y behind x in [-maxLag, maxLag] by phase-transform weighted cross-correlation.
// The loop's energy sits in the kick drum's low end, where the plug-in's filters turn
// the phase: the plain correlation peak drifts by ~200 frames there and flips sign.
// Weighting every frequency alike leaves the peak at the delay itself.
Lag strongestLag(const std::vector<double>& x, const std::vector<double>& y, long maxLag,
                 long guard)
{
    size_t n = 1;
    while (n < x.size() + y.size())
        n <<= 1; // zero padding keeps the circular correlation from wrapping
    std::vector<Complex> fx(n), fy(n);
    std::copy(x.begin(), x.end(), fx.begin());
    std::copy(y.begin(), y.end(), fy.begin());
    fft(fx, false);
    fft(fy, false);
    double largest = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        fx[i] = std::conj(fx[i]) * fy[i];
        largest = std::max(largest, std::abs(fx[i]));
    }
    // The floor keeps empty bins (above the loop's 22.05 kHz band edge) from counting.
    for (auto& bin : fx)
        bin /= std::abs(bin) + 1e-6 * largest;
    fft(fx, true);

    const auto at = [&](long lag) {
        return std::abs(fx[lag >= 0 ? static_cast<size_t>(lag) : n - static_cast<size_t>(-lag)].real());
    };
    long best = -maxLag;
    for (long lag = -maxLag; lag <= maxLag; ++lag)
        if (at(lag) > at(best))
            best = lag;
    double runnerUp = 0.0;
    for (long lag = -maxLag; lag <= maxLag; ++lag)
        if (std::labs(lag - best) > guard)
            runnerUp = std::max(runnerUp, at(lag));
    return {best, at(best) / (runnerUp + 1e-30)};
}

double toDb(double magnitude)
{
    return 20.0 * std::log10(std::max(magnitude, 1e-12));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7)
    {
        std::fprintf(stderr,
                     "usage: %s FILE INPUT_CHANNELS EXPECTED_LAG TOLERANCE CEILING FLOOR_DB\n",
                     argv[0]);
        return 2;
    }
    const int inputChannels = std::atoi(argv[2]);
    const long expectedLag = std::atol(argv[3]);
    const long tolerance = std::atol(argv[4]);
    const double ceiling = std::atof(argv[5]);
    const double floorDb = std::atof(argv[6]);

    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (file == nullptr)
    {
        std::fprintf(stderr, "FAIL: cannot open %s: %s\n", argv[1], sf_strerror(nullptr));
        return 2;
    }
    const int channels = info.channels;
    if (inputChannels < 1 || channels <= inputChannels || info.frames <= 0)
    {
        std::fprintf(stderr, "FAIL: %s has %d channels and %lld frames, need more than %d channels\n",
                     argv[1], channels, static_cast<long long>(info.frames), inputChannels);
        sf_close(file);
        return 2;
    }
    const size_t frames = static_cast<size_t>(info.frames);
    std::vector<double> interleaved(frames * static_cast<size_t>(channels));
    const sf_count_t got = sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    if (got != info.frames)
    {
        std::fprintf(stderr, "FAIL: short read from %s\n", argv[1]);
        return 2;
    }

    // The inputs are summed: the correlation is against what reached the plug-in as a whole.
    std::vector<double> input(frames, 0.0);
    double inputPeak = 0.0;
    std::vector<std::vector<double>> outputs(static_cast<size_t>(channels - inputChannels),
                                             std::vector<double>(frames));
    double outputPeak = 0.0;
    for (size_t f = 0; f < frames; ++f)
    {
        for (int c = 0; c < channels; ++c)
        {
            const double v = interleaved[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            if (c < inputChannels)
            {
                input[f] += v;
                inputPeak = std::max(inputPeak, std::abs(v));
            }
            else
            {
                outputs[static_cast<size_t>(c - inputChannels)][f] = v;
                outputPeak = std::max(outputPeak, std::abs(v));
            }
        }
    }

    bool ok = true;
    std::printf("frames captured: %zu at %d Hz\n", frames, info.samplerate);
    std::printf("input peak: %.6f (%.2f dBFS)\n", inputPeak, toDb(inputPeak));
    std::printf("output peak: %.6f (%.2f dBFS)\n", outputPeak, toDb(outputPeak));
    if (toDb(inputPeak) <= floorDb)
    {
        std::printf("FAIL: the captured input is silent, nothing to correlate\n");
        ok = false;
    }
    if (toDb(outputPeak) <= floorDb)
    {
        std::printf("FAIL: output peak is not above %.1f dBFS\n", floorDb);
        ok = false;
    }
    if (outputPeak > ceiling)
    {
        std::printf("FAIL: output peak exceeds the ceiling %.6f\n", ceiling);
        ok = false;
    }

    // Far enough to catch a wrong latency, short of the loop's eighth-note spacing (~10500 frames at
    // 48 kHz) where the drum loop correlates with itself again.
    const long maxLag = std::max(4096L, 2 * expectedLag);
    // A peak barely above the rest of the correlation would be chance, not a measurement.
    constexpr double minClarity = 3.0;
    for (size_t o = 0; o < outputs.size(); ++o)
    {
        const Lag lag = strongestLag(input, outputs[o], maxLag, tolerance);
        std::printf("output %zu: correlation peak at lag %ld frames (%.1f times the next highest), "
                    "expected %ld +- %ld\n",
                    o + 1, lag.frames, lag.clarity, expectedLag, tolerance);
        if (std::labs(lag.frames - expectedLag) > tolerance)
        {
            std::printf("FAIL: output %zu lags the input by %ld frames, not %ld\n", o + 1, lag.frames,
                        expectedLag);
            ok = false;
        }
        if (lag.clarity < minClarity)
        {
            std::printf("FAIL: output %zu has no clear correlation peak\n", o + 1);
            ok = false;
        }
    }
    std::printf(ok ? "PASS\n" : "FAIL\n");
    return ok ? 0 : 1;
}
