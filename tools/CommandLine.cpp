/*
 * Turns spjall-host's argument list into a CommandLine, checking the form of each value as it is
 * read and the combinations of options once all are read. Numeric values pass through small
 * checkers that throw UsageError naming the option. --demo is only recorded during the loop and
 * applied afterwards, so it fills in just the settings not given explicitly, wherever it appears.
 * help returns the fixed usage text with the demo file path spliced in.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{

// Accepts only text that strtod consumes completely; e.g. "1.5" passes, while "1.5x", "inf" and
// "nan" throw.
double parseNumber(const std::string& option, const std::string& text)
{
    // strtod sets errno only on failure, so a stale ERANGE from an earlier call must be cleared
    // first.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // An empty string leaves end at c_str(), which equals c_str() + 0, so emptiness needs its own
    // test; the isfinite test rejects infinity and NaN spellings.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        throw CommandLine::UsageError(option + ": not a number: '" + text + "'");
    return value;
}

// Base-10 whole number within [minimum, maximum]; e.g. "--block 0" reports "must be from 1 to
// 65536, got 0".
long parseWhole(const std::string& option, const std::string& text, long minimum, long maximum)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
        throw CommandLine::UsageError(option + ": not a whole number: '" + text + "'");
    if (value < minimum || value > maximum)
        throw CommandLine::UsageError(option + ": must be from " + std::to_string(minimum) + " to " +
                                      std::to_string(maximum) + ", got " + text);
    return value;
}

// Returns the value unchanged so checks can be nested around parseNumber.
double positive(const std::string& option, double value)
{
    if (value <= 0.0)
        throw CommandLine::UsageError(option + ": must be greater than 0");
    return value;
}

// Zero is allowed here, unlike positive.
double notNegative(const std::string& option, double value)
{
    if (value < 0.0)
        throw CommandLine::UsageError(option + ": must not be negative");
    return value;
}

// Frame counts are 64-bit; a day is far beyond any use and keeps them exact.
double atMostADay(const std::string& option, double value)
{
    // Only the upper bound is checked; callers run positive or notNegative first for the lower
    // one.
    if (value > 86400.0)
        throw CommandLine::UsageError(option + ": at most 86400 seconds");
    return value;
}

} // namespace

// The demo line is built from demoFile, so the help text and the --demo behaviour cannot disagree.
std::string CommandLine::help()
{
    return R"(spjall-host: render audio through an LV2 plug-in the way an LV2 host does.

Usage: spjall-host [options] --out FILE
       spjall-host [options] --info

Plug-in
  --uri URI             plug-in to load (default https://grovsmedja.audio/lv2/spjall);
                        bundles are found through LV2_PATH
  --set ID=VALUE        set a parameter in its own units, sent as patch:Set in the
                        first block (repeatable; ID as listed by --info)
  --load-state FILE     restore a state file after activation, before any --set
  --save-state FILE     save the plug-in state to FILE after rendering

Audio
  --in FILE             input audio (wav, flac, ogg, aiff...); its rate is the render
                        rate; mono feeds both inputs, beyond two channels the first two
  --repeat N            play the input N times back to back (default 1)
  --seconds S           render only the first S seconds of the input; without --in,
                        render S seconds of silence (default 1)
  --rate HZ             sample rate without --in (default 48000)
  --block N             frames per run() call; only the last may be shorter (default 512)
  --out FILE            output: stereo 24-bit PCM WAV at the render rate, as long as
                        the rendered input (no tail: the plug-in's latency delays it)
  --demo                same as --in )" + std::string(demoFile) +
           R"( --beats 4 --repeat 8

Transport (sent as time:Position)
  --beats B             the input is B beats long: tempo is 60*B/duration
  --bpm X               tempo (default from --beats, else 120)
  --beat X              beat at the first frame (default 0); 4/4 time
  --stopped             transport stopped (speed 0) throughout
  --stop-at S           a rolling transport stops in the block that contains S seconds
  --position-every-block  send time:Position in every block (default: in the first
                        block and whenever the transport starts or stops)
  --no-transport        never send time:Position

Other
  --info                load, run one block, print the summary and every parameter
  --trace               print what the plug-in writes to its atom output, on stderr
  --help                this text

Output, one "key: value" per line: uri, parameters, latency (frames, from the
latency port), rate, block, frames, peak_dbfs, peak, cpu_ns_per_frame (time inside
run() per frame); with --info also "param: ID MIN MAX DEFAULT LABEL" lines.
Errors go to stderr with exit status 1, or 2 for bad arguments.
)";
}

// Options are matched exactly and processed left to right, so a repeated option overwrites the
// earlier value, except --set, which accumulates.
CommandLine CommandLine::parse(const std::vector<std::string>& args)
{
    CommandLine c;
    bool demo = false;
    bool inputGiven = false;
    bool beatsGiven = false;
    bool repeatGiven = false;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& option = args[i];
        // Advancing i here makes the loop's own ++i step past the consumed value; an option given
        // as the last argument throws instead of reading past the end.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(option + ": needs a value");
            return args[++i];
        };

        if (option == "--help" || option == "-h")
            c.showHelp = true;
        else if (option == "--info")
            c.info = true;
        else if (option == "--trace")
            c.trace = true;
        else if (option == "--demo")
            demo = true;
        else if (option == "--uri")
            c.uri = value();
        else if (option == "--in")
        {
            c.input = value();
            inputGiven = true;
        }
        else if (option == "--out")
            c.output = value();
        else if (option == "--save-state")
            c.saveState = value();
        else if (option == "--load-state")
            c.loadState = value();
        else if (option == "--rate")
        {
            c.rate = parseNumber(option, value());
            // The range check runs after parsing, so c.rate is already set when it throws, but the
            // exception discards c anyway.
            if (*c.rate < 1000.0 || *c.rate > 768000.0)
                throw UsageError("--rate: must be from 1000 to 768000");
        }
        else if (option == "--seconds")
            c.seconds = atMostADay(option, positive(option, parseNumber(option, value())));
        else if (option == "--beats")
        {
            c.beats = positive(option, parseNumber(option, value()));
            beatsGiven = true;
        }
        else if (option == "--repeat")
        {
            // repeatGiven records that --repeat was present even when its value is 1, so --demo
            // does not then change it to 8.
            c.repeat = parseWhole(option, value(), 1, 100000);
            repeatGiven = true;
        }
        else if (option == "--bpm")
            c.bpm = positive(option, parseNumber(option, value()));
        else if (option == "--beat")
            c.startBeat = notNegative(option, parseNumber(option, value()));
        else if (option == "--stopped")
            c.stopped = true;
        else if (option == "--no-transport")
            c.noTransport = true;
        else if (option == "--position-every-block")
            c.positionEveryBlock = true;
        else if (option == "--stop-at")
            c.stopAt = atMostADay(option, notNegative(option, parseNumber(option, value())));
        else if (option == "--block")
            c.block = parseWhole(option, value(), 1, 65536);
        else if (option == "--set")
        {
            const std::string& text = value();
            const auto equals = text.find('=');
            // The text is split at the first '=': equals == 0 rejects an empty ID, and "a=b=c"
            // leaves "b=c" as the value, which fails to parse.
            if (equals == std::string::npos || equals == 0)
                throw UsageError("--set: expected ID=VALUE, got '" + text + "'");
            const std::string id = text.substr(0, equals);
            // The ID is in the option name so the error points at the faulty --set among several.
            const double number = parseNumber("--set " + id, text.substr(equals + 1));
            // Values are parsed as double and narrowed to float; the same ID may appear more than
            // once, and all entries are kept in order.
            c.sets.emplace_back(id, static_cast<float>(number));
        }
        else
            throw UsageError("unknown option '" + option + "' (see --help)");
    }

    // --demo only fills in what was not given explicitly.
    if (demo)
    {
        // An explicit --in together with --demo still gets the demo's beats and repeat count
        // unless those are also given.
        if (!inputGiven)
            c.input = demoFile;
        if (!beatsGiven)
            c.beats = 4.0;
        if (!repeatGiven)
            c.repeat = 8;
    }

    // Returning before the combination checks lets --help work on its own, without --out.
    if (c.showHelp)
        return c;
    // The check is made after --demo is applied, so --rate together with --demo is rejected as
    // well.
    if (c.rate && !c.input.empty())
        throw UsageError("--rate: the input file sets the rate; leave --rate out with --in");
    // --demo sets an input, so its repeat of 8 passes this check.
    if (c.repeat != 1 && c.input.empty())
        throw UsageError("--repeat: needs --in");
    if (c.output.empty() && !c.info)
        throw UsageError("--out FILE is required (or --info)");
    // The two flags are counted as a sum so that further exclusive modes could be added to the
    // count; --stopped is not one of them and combines with either.
    const int transportModes = int(c.noTransport) + int(c.positionEveryBlock);
    if (transportModes > 1)
        throw UsageError("--no-transport and --position-every-block exclude each other");
    return c;
}
