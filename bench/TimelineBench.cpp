// Message-thread cost of the window, with full 20-minute rings at 48 kHz: the ZAZO timeline's
// 66 ms tick alone and with a repaint of its strip (876 x 100, so every pixel column reads its
// 66 overview bytes), opening the whole window with its first paint, and the panel's 33 ms
// tick with a full repaint. Reported against a memcpy of one 512-frame stereo float block
// measured in the same run.

#include "editor/SpjallContent.h"
#include "editor/SpjallEditor.h"
#include "family/GuldTimeline.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr int kMinutes = 20;

const vk::GuldPalette kPalette { juce::Colour (0xff171c1f), juce::Colour (0xff283035),
                                 juce::Colour (0xff6fd3e8).withAlpha (0.8f), juce::Colour (0xffe07a3c),
                                 juce::Colour (0xffe8f6fa), juce::Colour (0xffd9dcd8),
                                 juce::Colour (0xff8a959a), juce::Colour (0xff6fd3e8) };

struct Scene
{
    juce::ScopedJuceInitialiser_GUI gui;
    vk::GuldRecorder recorder;
    std::unique_ptr<vk::GuldTimeline> timeline;
    juce::Image image { juce::Image::ARGB, 876, 100, true };

    Scene()
    {
        recorder.prepare (kRate, kMinutes);
        recorder.bpm.store (124.0);
        // Past full, so the strip is wall to wall and the oldest frame has moved on.
        const uint64_t frames = recorder.capacity + (uint64_t) kRate;
        for (uint64_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / kRate;
            const double beat = t * 2.0 - std::floor (t * 2.0);
            const auto x = (float) ((0.2 + 0.7 * std::exp (-6.0 * beat)) * std::sin (1382.3 * t));
            recorder.write (x, x, true);
        }
        timeline = std::make_unique<vk::GuldTimeline> (recorder, kPalette);
        timeline->name = "SPJALL";
        timeline->showMidi = false;
        timeline->setSize (image.getWidth(), image.getHeight());
        timeline->stopTimer(); // ticks come from the benchmark loop only

        // The first paint loads the fonts and fills the glyph caches; steady state is what repeats.
        juce::Graphics g (image);
        timeline->paintEntireComponent (g, false);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_MemcpyStereoBlock (benchmark::State& state)
{
    std::vector<float> from (2 * kBlock, 0.25f), to (2 * kBlock);
    for (auto _ : state)
    {
        std::memcpy (to.data(), from.data(), sizeof (float) * from.size());
        benchmark::DoNotOptimize (to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_MemcpyStereoBlock);

void BM_TimelineTick (benchmark::State& state)
{
    auto& s = scene();
    for (auto _ : state)
    {
        s.timeline->timerCallback();
        benchmark::DoNotOptimize (s.timeline->selStart);
    }
}
BENCHMARK (BM_TimelineTick);

// range(0) = 1: a pinned selection, so the selection fill, its edges and its label are drawn too.
void BM_TimelineTickAndRepaint (benchmark::State& state)
{
    auto& s = scene();
    s.timeline->pinned = state.range (0) != 0;
    if (s.timeline->pinned)
    {
        s.timeline->selStart = s.recorder.written.load() - s.recorder.capacity / 2;
        s.timeline->selEnd = s.timeline->selStart + (uint64_t) (30 * kRate);
    }
    for (auto _ : state)
    {
        s.timeline->timerCallback();
        juce::Graphics g (s.image);
        s.timeline->paintEntireComponent (g, false);
    }
    s.timeline->pinned = false;
}
BENCHMARK (BM_TimelineTickAndRepaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// The whole window on a processor whose recorder holds 20 full minutes: opening it (building
// the panel and its first paint) and one 33 ms panel tick plus the timeline's tick, painted.
struct WindowScene
{
    SpjallProcessor processor;
    juce::Image image { juce::Image::ARGB, SpjallEditor::kWidth, SpjallEditor::kHeight, true };

    WindowScene()
    {
        scene(); // the framework first
        processor.setParam ("guldmin", 2.0f);
        processor.prepareToPlay (kRate, kBlock);
        auto& rec = processor.getEngine().recorder;
        rec.bpm.store (124.0);
        for (uint64_t i = 0; i < rec.capacity + (uint64_t) kRate; ++i)
        {
            const auto x = (float) (0.5 * std::sin (0.01 * (double) (i % 100000)));
            rec.write (x, x, true);
        }
    }
};

WindowScene& window()
{
    static WindowScene w;
    return w;
}

void BM_OpenWindowAndPaint (benchmark::State& state)
{
    auto& w = window();
    for (auto _ : state)
    {
        SpjallEditor editor (w.processor);
        juce::Graphics g (w.image);
        editor.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_OpenWindowAndPaint)->Unit (benchmark::kMicrosecond);

void BM_WindowTickAndPaint (benchmark::State& state)
{
    auto& w = window();
    SpjallEditor editor (w.processor);
    auto& content = *editor.getContent();
    content.stopTimer();
    vk::GuldTimeline* timeline = nullptr;
    for (auto* c : content.getChildren())
        if (auto* t = dynamic_cast<vk::GuldTimeline*> (c))
            timeline = t;
    if (timeline == nullptr)
    {
        state.SkipWithError ("no timeline in the panel");
        return;
    }
    timeline->stopTimer();
    for (auto _ : state)
    {
        static_cast<juce::Timer&> (content).timerCallback();
        timeline->timerCallback();
        // The tick repaints only parts of the panel; painting all of it is the upper bound.
        juce::Graphics g (w.image);
        editor.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_WindowTickAndPaint)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    scene(); // the 20-minute fills stay out of the timings
    window();
    RatioReporter reporter ("BM_MemcpyStereoBlock", "a memcpy of one 512-frame stereo block", 1.0, "call");
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
