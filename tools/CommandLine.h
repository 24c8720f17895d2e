#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What spjall-host was asked to do, parsed and checked for form (not against the plug-in).
class CommandLine
{
public:
    // A mistake in the arguments themselves; the message names the option.
    struct UsageError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    static constexpr const char* defaultUri = "https://grovsmedja.audio/lv2/spjall";
    static constexpr const char* demoFile = "/usr/share/sonic-pi/samples/loop_amen.flac";

    // Throws UsageError.
    static CommandLine parse(const std::vector<std::string>& args);
    static std::string help();

    bool showHelp = false;
    bool info = false;
    bool trace = false;
    std::string uri = defaultUri;
    std::string input;
    std::string output;
    std::string saveState;
    std::string loadState;
    std::optional<double> rate;
    std::optional<double> seconds;
    std::optional<double> beats;
    long repeat = 1;
    std::optional<double> bpm;
    double startBeat = 0.0;
    bool stopped = false;
    bool noTransport = false;
    bool positionEveryBlock = false;
    std::optional<double> stopAt;
    long block = 512;
    std::vector<std::pair<std::string, float>> sets;
};
