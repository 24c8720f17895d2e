// spjall-host: the offline renderer and integration-test host for LV2 plug-ins.

#include "AudioFile.h"
#include "CommandLine.h"
#include "Lv2Host.h"
#include "StateFile.h"
#include "Transport.h"
#include "WavWriter.h"

#include <serd/serd.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

namespace
{

// Silence is a one-frame input played on a loop, so long renders need no long buffers.
AudioFile makeInput(const CommandLine& c)
{
    // With no --input, the result is a single silent frame at --rate, or 48000 when no rate is
    // given.
    if (!c.input.empty())
        return AudioFile::read(c.input);
    return AudioFile(c.rate.value_or(48000.0), {0.0f}, {0.0f});
}

size_t framesToRender(const CommandLine& c, const AudioFile& input)
{
    // The input is repeated the given number of times. For example, 1000 frames with repeat 3
    // gives 3000, and --seconds can only shorten that.
    size_t total = input.frames() * static_cast<size_t>(c.repeat);
    if (c.input.empty())
        total = static_cast<size_t>(std::llround(c.seconds.value_or(1.0) * input.rate()));
    else if (c.seconds)
        total = std::min(total, static_cast<size_t>(std::llround(*c.seconds * input.rate())));
    // A very short --seconds rounds to zero frames. For example, 0.00001 s at 48 kHz gives 0.
    if (total == 0)
        throw CommandLine::UsageError("--seconds: less than one frame at this rate");
    return total;
}

Transport::Settings transportFor(const CommandLine& c, const AudioFile& input, size_t total)
{
    // --beats describes one pass of the input file, or the whole render when there is none.
    const double beatsFrames = c.input.empty() ? static_cast<double>(total) : static_cast<double>(input.frames());
    Transport::Settings s;
    s.rate = input.rate();
    if (c.bpm)
        s.bpm = *c.bpm;
    else if (c.beats)
        s.bpm = 60.0 * *c.beats / (beatsFrames / input.rate());
    s.startBeat = c.startBeat;
    s.rolling = !c.stopped;
    if (c.stopAt)
        s.stopFrame = std::llround(*c.stopAt * input.rate());
    // --no-transport takes priority over position-every-block, and OnChange is the default.
    s.reporting = c.noTransport          ? Transport::Reporting::Never
                  : c.positionEveryBlock ? Transport::Reporting::EveryBlock
                                         : Transport::Reporting::OnChange;
    return s;
}

// Checks every --set against the plug-in's own description before anything is rendered.
std::vector<std::pair<const Lv2Host::Parameter*, float>> resolveSets(const CommandLine& c, const Lv2Host& host)
{
    // Holds pointers into the host's parameter list, so they are valid only while host lives.
    std::vector<std::pair<const Lv2Host::Parameter*, float>> resolved;
    for (const auto& [id, value] : c.sets)
    {
        const Lv2Host::Parameter* p = host.findParameter(id);
        if (!p)
            throw std::runtime_error("--set: unknown parameter '" + id + "' (see --info)");
        // The isfinite check is needed because NaN fails both range comparisons and would
        // otherwise pass.
        if (!std::isfinite(value) || value < p->minimum || value > p->maximum)
        {
            char range[96];
            std::snprintf(range, sizeof range, "%g to %g", p->minimum, p->maximum);
            throw std::runtime_error("--set " + id + ": value out of range " + range);
        }
        resolved.emplace_back(p, value);
    }
    return resolved;
}

int render(const CommandLine& c)
{
    const AudioFile input = makeInput(c);
    const size_t cycle = input.frames();
    const auto block = static_cast<uint32_t>(c.block);
    size_t total = framesToRender(c, input);
    const Transport::Settings transportSettings = transportFor(c, input, total);
    // With --info, at most one block is rendered. The value is capped after transportFor() so the
    // transport tempo still follows the full length.
    if (c.info)
        total = std::min<size_t>(total, block);

    // Input, length and transport errors are all raised before the plug-in is instantiated.
    Lv2Host host(c.uri, input.rate(), block);
    if (!c.loadState.empty())
    {
        // The returned text is discarded. The call only guards restoreState() against files lilv
        // would mishandle.
        StateFile::read(c.loadState); // refuses what lilv's reader cannot take safely
        host.restoreState(c.loadState, "state file " + c.loadState);
    }
    // --set is resolved before the writer is created, so a bad value leaves no output file behind.
    const auto sets = resolveSets(c, host);
    std::unique_ptr<WavWriter> writer;
    if (!c.output.empty())
        writer = std::make_unique<WavWriter>(c.output, input.rate());

    // Queued before the first run(), so all values reach the plug-in with block 0.
    for (const auto& [parameter, value] : sets)
        host.queueParameter(*parameter, value);
    Transport transport(transportSettings);

    // The buffers are sized to one block. The last block may use only a prefix of them.
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    float peak = 0.0f;
    for (size_t start = 0; start < total; start += block)
    {
        const auto frames = static_cast<uint32_t>(std::min<size_t>(block, total - start));
        for (uint32_t i = 0; i < frames; ++i)
        {
            // Taking the index modulo the input length loops the input. For silence the length is
            // 1, so every frame reads index 0.
            const size_t from = (start + i) % cycle;
            inL[i] = input.left()[from];
            inR[i] = input.right()[from];
        }
        // The position is queued before run() so it goes out in the same block's event sequence.
        if (const auto position = transport.forBlock(static_cast<int64_t>(start), frames))
            host.queuePosition(*position);

        host.run(inL.data(), inR.data(), outL.data(), outR.data(), frames);

        for (uint32_t i = 0; i < frames; ++i)
            peak = std::max({peak, std::fabs(outL[i]), std::fabs(outR[i])});
        if (writer)
            writer->write(outL.data(), outR.data(), frames);
        if (c.trace)
            for (const auto& line : host.describeOutputEvents())
                std::cerr << "out-event: block at " << start << ": " << line << '\n';
    }
    // The file is closed explicitly so a failure to finish it is reported and does not pass
    // silently in the destructor.
    if (writer)
        writer->close();
    if (!c.saveState.empty())
    {
        // The file URI is built from an absolute path. If serd returns no buffer, an empty URI is
        // passed on.
        const std::string path = std::filesystem::absolute(c.saveState).string();
        SerdNode uri = serd_node_new_file_uri(reinterpret_cast<const uint8_t*>(path.c_str()), nullptr, nullptr, true);
        const std::string fileUri = uri.buf ? reinterpret_cast<const char*>(uri.buf) : "";
        serd_node_free(&uri);
        // State is saved after rendering, so it reflects the plug-in after its last run().
        StateFile::write(c.saveState, host.saveState(fileUri));
    }

    std::printf("uri: %s\n", host.uri().c_str());
    std::printf("parameters: %zu\n", host.parameters().size());
    std::printf("latency: %.0f\n", static_cast<double>(host.latency()));
    std::printf("rate: %.0f\n", input.rate());
    std::printf("block: %u\n", block);
    std::printf("frames: %zu\n", total);
    // A zero peak prints -inf instead of taking log10(0). A peak of 0.5 prints -6.02.
    if (peak > 0.0f)
        std::printf("peak_dbfs: %.2f\n", 20.0 * std::log10(static_cast<double>(peak)));
    else
        std::printf("peak_dbfs: -inf\n");
    std::printf("peak: %.6f\n", static_cast<double>(peak));
    // Total time spent in run() is divided by the frames rendered.
    std::printf("cpu_ns_per_frame: %.1f\n", host.nanosecondsInRun() / static_cast<double>(total));
    if (c.info)
        for (const auto& p : host.parameters())
            std::printf("param: %s %g %g %g %s\n", p.id.c_str(), static_cast<double>(p.minimum),
                        static_cast<double>(p.maximum), static_cast<double>(p.defaultValue), p.label.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        // Usage errors exit with 2 and other exceptions with 1. The UsageError handler comes first
        // so it catches usage faults before the general std::exception handler.
        const CommandLine c = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
        if (c.showHelp)
        {
            std::cout << CommandLine::help();
            return 0;
        }
        return render(c);
    }
    catch (const CommandLine::UsageError& e)
    {
        std::cerr << "spjall-host: " << e.what() << '\n';
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "spjall-host: error: " << e.what() << '\n';
        return 1;
    }
}
