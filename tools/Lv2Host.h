#pragma once

#include "Transport.h"
#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <string>
#include <vector>

// One plug-in instance driven the way an LV2 host drives it: features and options at
// instantiation, every port connected, events as an atom:Sequence on the control input,
// parameters as patch:Set, play-head as time:Position, state through the state interface.
// Failures throw std::runtime_error with a message meant for the user.
class Lv2Host
{
public:
    struct Parameter
    {
        std::string id; // the property URI without the "<plugin URI>:" prefix
        std::string uri;
        std::string label;
        float minimum;
        float maximum;
        float defaultValue;
        LV2_URID urid;
    };

    Lv2Host(const std::string& pluginUri, double rate, uint32_t maxBlock);
    ~Lv2Host();
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    const std::string& uri() const { return uri_; }
    const std::vector<Parameter>& parameters() const { return parameters_; }
    const Parameter* findParameter(const std::string& id) const;

    // State as Turtle (see StateFile) whose subject is the file it is saved to, as jalv -l
    // expects. restoreState() reads such a file and throws when it holds no state for this
    // plug-in; source names it in the message.
    std::string saveState(const std::string& fileUri);
    void restoreState(const std::string& path, const std::string& source);

    // Queued events go out with the next run().
    void queueParameter(const Parameter& parameter, float value);
    void queuePosition(const Transport::Position& position);

    // Inputs are fed to the plug-in's audio inputs alternately (left, right, left...); a mono
    // plug-in output is copied to both sides.
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames);

    float latency() const { return latency_; }
    double nanosecondsInRun() const { return nanosecondsInRun_; }

    // Readable lines for what the plug-in wrote to its atom output during the last run().
    std::vector<std::string> describeOutputEvents() const;

private:
    void loadPlugin(const std::string& pluginUri);
    void provideFeatures(double rate);
    void readParameters();
    void connectPorts();
    void beginSequence();
    [[noreturn]] void eventBufferFull() const;
    std::string describeAtom(const LV2_Atom* atom) const;

    UridMap urids_;
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    std::string uri_;
    uint32_t maxBlock_;

    std::vector<Parameter> parameters_;

    float sampleRateOption_;
    int32_t minBlockOption_ = 1;
    int32_t maxBlockOption_;
    std::vector<LV2_Options_Option> options_;
    std::vector<LV2_Feature> featureStore_;
    std::vector<const LV2_Feature*> features_;

    std::vector<std::vector<float>> audioIn_;
    std::vector<std::vector<float>> audioOut_;
    std::vector<uint64_t> eventIn_; // uint64_t keeps atoms 8-byte aligned
    std::vector<uint64_t> eventOut_;
    bool hasEventIn_ = false;
    bool hasEventOut_ = false;
    std::vector<float> controls_;
    float latency_ = 0.0f;

    LV2_Atom_Forge forge_;
    LV2_Atom_Forge_Frame sequenceFrame_;
    double nanosecondsInRun_ = 0.0;

    LV2_URID atomChunk_, atomSequence_, atomObject_, atomBlank_, atomFloat_, atomUrid_;
    LV2_URID patchSet_, patchProperty_, patchValue_;
    LV2_URID timePosition_, timeFrame_, timeSpeed_, timeBpm_, timeBeat_, timeBar_, timeBarBeat_,
        timeBeatUnit_, timeBeatsPerBar_;
};
