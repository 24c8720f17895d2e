// Runs the built spjall-host against the built plug-in bundle, as a user or script would.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The test process's own environment, which run copies to pass to the spawned host.
extern char** environ;

namespace
{

namespace fs = std::filesystem;

// The outcome of one host run: how it ended, and what it wrote to stdout and stderr.
struct Result
{
    bool exited = false; // false: killed by a signal
    int status = -1;
    std::string out;
    std::string err;

    // Collects "name: value" lines, splitting at the first ": " and skipping "param:" lines. When
    // a name repeats, the later line wins.
    std::map<std::string, std::string> keys() const
    {
        std::map<std::string, std::string> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
        {
            const auto colon = line.find(": ");
            if (colon != std::string::npos && line.compare(0, 6, "param:") != 0)
                found[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return found;
    }

    // Returns the text after "param: " for each parameter line, in output order.
    std::vector<std::string> paramLines() const
    {
        std::vector<std::string> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, 7, "param: ") == 0)
                found.push_back(line.substr(7));
        return found;
    }
};

// Reads the whole file; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Audio
{
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved

    // With zero channels, as from a failed read, this gives zero frames instead of dividing by
    // zero.
    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
    float at(size_t frame, int channel) const { return samples[frame * static_cast<size_t>(channels) + channel]; }

    float peak() const
    {
        float p = 0.0f;
        for (float s : samples)
            p = std::max(p, std::fabs(s));
        return p;
    }
};

// On an open failure this returns an empty Audio with rate and channels at zero, so callers'
// checks fail instead of crashing.
Audio readAudio(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    // The buffer holds frames times channels samples, interleaved as libsndfile reads them.
    Audio audio{info.samplerate, info.channels, std::vector<float>(static_cast<size_t>(info.frames * info.channels))};
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

void writeAudio(const fs::path& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT in a void helper returns from the helper only; the calling test goes on, but it is
    // already marked failed.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

// Reproducible white noise; channel c carries `gains[c]` times the same sequence so tests can
// predict how channels relate after processing.
Audio noise(int rate, double seconds, std::vector<float> gains)
{
    Audio audio{rate, static_cast<int>(gains.size()), {}};
    // For example, 0.5 seconds at 44100 Hz rounds to 22050 frames.
    const auto frames = static_cast<size_t>(std::lround(seconds * rate));
    // A fixed seed means every run and every test writes the same samples.
    uint32_t state = 12345;
    for (size_t i = 0; i < frames; ++i)
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state are scaled into [-1, 1); the same value is used for every
        // channel, multiplied by that channel's gain.
        const float value = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
        for (float gain : gains)
            audio.samples.push_back(gain * value);
    }
    return audio;
}

class HostTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "spjall-host-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the folder it
        // created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing when the folder is already gone.
        fs::remove_all(dir_, ignored);
    }

    fs::path file(const std::string& name) const { return dir_ / name; }

    // Spawns the host with its stdout and stderr sent to files and waits for it to finish. Any
    // LV2_PATH already set is dropped and replaced by one naming SPJALL_LV2_DIR, so the host finds
    // the plug-in built with these tests.
    Result run(const std::vector<std::string>& args) const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).compare(0, 9, "LV2_PATH=") != 0)
                env.emplace_back(*e);
        env.push_back(std::string("LV2_PATH=") + SPJALL_LV2_DIR);

        std::vector<std::string> argv{SPJALL_HOST_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        // The char pointers point into the strings, so argv and env must outlive the spawn; they
        // do, because they live until run returns.
        const auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> p;
            for (auto& s : strings)
                p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        auto argvPointers = pointers(argv);
        auto envPointers = pointers(env);

        const fs::path out = file("stdout.txt");
        const fs::path err = file("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both files are truncated on every run, so a Result only ever holds that run's output.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        // posix_spawn runs SPJALL_HOST_EXE by its given path, without searching PATH.
        const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                        envPointers.data());
        posix_spawn_file_actions_destroy(&actions);

        Result result;
        // A failed spawn returns exited false and status -1, with the reason in err.
        if (spawned != 0)
        {
            result.err = "could not start " + argv[0];
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.exited = WIFEXITED(status);
        // Status -1 stands for a run killed by a signal, since there is no exit code.
        result.status = result.exited ? WEXITSTATUS(status) : -1;
        result.out = slurp(out);
        result.err = slurp(err);
        return result;
    }

    // Renders and returns the output file; fails the test when the host does not exit cleanly.
    Audio render(const std::vector<std::string>& args, const std::string& output, Result* result = nullptr)
    {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--out", file(output).string()});
        const Result r = run(all);
        EXPECT_TRUE(r.exited && r.status == 0) << r.err;
        if (result)
            *result = r;
        return readAudio(file(output));
    }

    fs::path dir_;
};

// For example, a ratio of 0.5 gives about -6.02 dB.
double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// --- loading and reporting ---------------------------------------------------------------

struct RateCase
{
    int rate;
    // The latency the host must report for this rate, in samples.
    int latency;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.rate << " Hz";
}

class HostToolAtRate : public HostTool, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P(HostToolAtRate, InfoReportsAllParametersAndTheLatencyForTheRate)
{
    const Result r = run({"--info", "--rate", std::to_string(GetParam().rate)});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    const auto keys = r.keys();
    EXPECT_EQ(keys.at("uri"), "https://grovsmedja.audio/lv2/spjall");
    // The count stated by the host and the number of param lines below must both be 37.
    EXPECT_EQ(keys.at("parameters"), "37");
    EXPECT_EQ(keys.at("latency"), std::to_string(GetParam().latency));
    EXPECT_EQ(keys.at("rate"), std::to_string(GetParam().rate));

    const auto params = r.paramLines();
    EXPECT_EQ(params.size(), 37u);
    // The bounds -24 and 6 on the ut line are the range that the above- and below-range rejection
    // cases probe.
    EXPECT_NE(std::find(params.begin(), params.end(), "ut -24 6 0 Ut"), params.end());
}

INSTANTIATE_TEST_SUITE_P(Rates, HostToolAtRate,
                         ::testing::Values(RateCase{44100, 2269}, RateCase{48000, 2464}, RateCase{96000, 4864}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

// --- what gets rendered ----------------------------------------------------------------------

struct RenderCase
{
    const char* name;
    int rate;
    // Channel c of the input is the shared noise sequence scaled by channelGains[c].
    std::vector<float> channelGains; // empty: no input file
    double inputSeconds;
    std::vector<std::string> args;
    size_t expectedFrames;
    // The expected ratio of the right sample to the left in each output frame.
    float rightOverLeft; // how the output channels relate; 0: not checked
};

void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostToolRenders : public HostTool, public ::testing::WithParamInterface<RenderCase>
{
};

// Writes an input file when the case has gains, renders it, and checks the reported frame count,
// the rate, the two output channels, the length and, when asked, how the channels relate.
TEST_P(HostToolRenders, OutputHasTheRequestedLengthRateAndChannelMapping)
{
    const RenderCase& c = GetParam();
    std::vector<std::string> args = c.args;
    if (!c.channelGains.empty())
    {
        writeAudio(file("in.wav"), noise(c.rate, c.inputSeconds, c.channelGains));
        args.insert(args.end(), {"--in", file("in.wav").string()});
    }
    Result r;
    const Audio out = render(args, "out.wav", &r);

    EXPECT_EQ(r.keys()["frames"], std::to_string(c.expectedFrames));
    EXPECT_EQ(out.rate, c.rate);
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames(), c.expectedFrames);
    if (c.rightOverLeft != 0.0f)
    {
        EXPECT_GT(out.peak(), 0.01f);
        // 24-bit conversion rounds negative values one step differently.
        const float step = 1.0f / static_cast<float>(1 << 23);
        size_t mismatches = 0;
        // Counts frames where the right sample is more than one step away from rightOverLeft times
        // the left sample.
        for (size_t i = 0; i < out.frames(); ++i)
            mismatches += std::fabs(out.at(i, 1) - c.rightOverLeft * out.at(i, 0)) > step;
        EXPECT_EQ(mismatches, 0u);
    }
}

// Expected lengths: 0.5 s at 44100 Hz is 22050 frames; 3 × 0.25 s × 48000 Hz is 36000; --seconds
// 0.3 cuts a 1 s input to 14400; 0.25 s at 48000 Hz is 12000; 0.1 s at 96000 Hz is 9600. With
// gains of 0.3 and -0.3, only the first two input channels are used, so right equals minus left.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HostToolRenders,
    ::testing::Values(
        // The valve closed, so the room and the echo's stereo offsets leave the sides alike.
        RenderCase{"MonoFeedsBothSides", 44100, {0.3f}, 0.5, {"--set", "spjall=0"}, 22050, 1.0f},
        RenderCase{"OnlyTheFirstTwoOfFourChannelsAreUsed", 48000, {0.3f, -0.3f, 0.9f, 0.9f}, 0.5, {"--set", "spjall=0"}, 24000,
                   -1.0f},
        RenderCase{"RepeatPlaysTheInputBackToBack", 48000, {0.3f, 0.3f}, 0.25, {"--repeat", "3"}, 36000, 0.0f},
        RenderCase{"SecondsCutsTheInput", 48000, {0.3f, 0.3f}, 1.0, {"--seconds", "0.3"}, 14400, 0.0f},
        RenderCase{"TheLastBlockMayBeShort", 48000, {0.3f, 0.3f}, 0.25, {"--block", "1000"}, 12000, 0.0f},
        RenderCase{"SilenceWithoutInput", 96000, {}, 0.0, {"--rate", "96000", "--seconds", "0.1"}, 9600, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// --- parameters and state --------------------------------------------------------------------

struct GainCase
{
    const char* name;
    const char* set;
    double decibels;
};

void PrintTo(const GainCase& c, std::ostream* os)
{
    *os << c.set;
}

class HostToolSetsOutputGain : public HostTool, public ::testing::WithParamInterface<GainCase>
{
};

// Renders the same noise once at the defaults and once with ut set, and compares the two peaks in
// decibels.
TEST_P(HostToolSetsOutputGain, PatchSetOfUtScalesThePeakAgainstTheDefault)
{
    writeAudio(file("in.wav"), noise(48000, 0.5, {0.4f, 0.4f}));
    const std::vector<std::string> in{"--in", file("in.wav").string()};
    const Audio reference = render(in, "default.wav");

    std::vector<std::string> args = in;
    args.insert(args.end(), {"--set", GetParam().set});
    Result r;
    const Audio changed = render(args, "changed.wav", &r);

    // A near-silent reference would make the decibel ratio meaningless, so the test stops here if
    // the default render is too quiet.
    ASSERT_GT(reference.peak(), 0.1f);
    EXPECT_NEAR(decibels(changed.peak() / reference.peak()), GetParam().decibels, 0.1);
    // The reported peak must describe the file that was written.
    EXPECT_NEAR(std::stod(r.keys()["peak"]), changed.peak(), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Levels, HostToolSetsOutputGain,
                         ::testing::Values(GainCase{"Minus6", "ut=-6", -6.0}, GainCase{"Minus12", "ut=-12", -12.0},
                                           GainCase{"Plus3", "ut=3", 3.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three parameters are set and saved in one process, then restored from the state file in a second
// process. The two outputs must match sample for sample, and a render at the defaults must differ,
// so a load that silently did nothing still fails.
TEST_F(HostTool, SavedStateRendersIdenticallyInAFreshProcess)
{
    writeAudio(file("in.wav"), noise(48000, 0.5, {0.4f, -0.2f}));
    const std::vector<std::string> in{"--in", file("in.wav").string()};
    const std::string state = file("state.ttl").string();

    std::vector<std::string> saving = in;
    saving.insert(saving.end(), {"--set", "ut=-9", "--set", "mix=0.5", "--set", "dna=5", "--save-state", state});
    const Audio withSets = render(saving, "sets.wav");

    std::vector<std::string> loading = in;
    loading.insert(loading.end(), {"--load-state", state});
    const Audio restored = render(loading, "restored.wav");

    const Audio plain = render(in, "default.wav");
    ASSERT_EQ(withSets.samples.size(), restored.samples.size());
    EXPECT_TRUE(withSets.samples == restored.samples);
    EXPECT_FALSE(plain.samples == restored.samples) << "the restored state sounds like the defaults";
}

// --- bad input -------------------------------------------------------------------------------

struct ErrorCase
{
    const char* name;
    std::vector<std::string> args; // "{dir}" is replaced by the test's folder
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostToolRejects : public HostTool, public ::testing::WithParamInterface<ErrorCase>
{
};

// Writes three malformed files first, so cases can point at them through {dir}.
TEST_P(HostToolRejects, BadInputExitsWithAMessageAndWithoutCrashing)
{
    std::ofstream(file("not-audio.wav")) << "this is not audio\n";
    std::ofstream(file("broken.ttl")) << "<urn:a> <urn:b> ;; garbage";
    std::ofstream(file("no-preset.ttl")) << "<urn:a> <urn:b> <urn:c> .\n";

    std::vector<std::string> args;
    for (std::string arg : GetParam().args)
    {
        // Only the first {dir} in each argument is replaced; each argument in the table holds at
        // most one.
        const auto at = arg.find("{dir}");
        if (at != std::string::npos)
            arg.replace(at, 5, dir_.string());
        args.push_back(arg);
    }
    const Result r = run(args);
    // A crash fails the test here, before the exit status and message are checked.
    ASSERT_TRUE(r.exited) << "killed by a signal";
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // A "latency:" line on stdout would mean the host went on as if the input had been good.
    EXPECT_EQ(r.out.find("latency:"), std::string::npos) << "reported as if it had rendered";
}

// ut accepts -24 to 6, so 7 and -25 each fall just outside the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostToolRejects,
    ::testing::Values(
        ErrorCase{"MissingInputFile", {"--in", "{dir}/missing.wav", "--out", "{dir}/o.wav"}, "cannot read audio file"},
        ErrorCase{"InputThatIsNotAudio", {"--in", "{dir}/not-audio.wav", "--out", "{dir}/o.wav"},
                  "cannot read audio file"},
        ErrorCase{"UnknownUri", {"--uri", "urn:no-such-plugin", "--info"}, "no LV2 plug-in with URI"},
        ErrorCase{"UnknownParameter", {"--set", "volume=1", "--info"}, "unknown parameter 'volume'"},
        ErrorCase{"ValueAboveRange", {"--set", "ut=7", "--info"}, "out of range"},
        ErrorCase{"ValueBelowRange", {"--set", "ut=-25", "--info"}, "out of range"},
        ErrorCase{"SetWithoutValue", {"--set", "ut", "--info"}, "expected ID=VALUE"},
        ErrorCase{"SetWithTextValue", {"--set", "ut=loud", "--info"}, "not a number"},
        ErrorCase{"MissingStateFile", {"--load-state", "{dir}/missing.ttl", "--info"}, "cannot read state file"},
        ErrorCase{"StateFileThatIsNotTurtle", {"--load-state", "{dir}/broken.ttl", "--info"},
                  "cannot parse state file"},
        ErrorCase{"StateFileWithoutPreset", {"--load-state", "{dir}/no-preset.ttl", "--info"}, "no pset:Preset"},
        ErrorCase{"UnwritableOutput", {"--out", "{dir}/missing-folder/o.wav"}, "cannot write output file"},
        ErrorCase{"BlockThatIsNotANumber", {"--block", "big", "--info"}, "--block"},
        ErrorCase{"ZeroBlock", {"--block", "0", "--info"}, "--block"},
        ErrorCase{"NegativeRate", {"--rate", "-48000", "--info"}, "--rate"},
        ErrorCase{"SecondsThatIsNotANumber", {"--seconds", "1s", "--info"}, "--seconds"},
        ErrorCase{"MissingOutput", {"--seconds", "1"}, "--out"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
