/*
 * Loads one LV2 plug-in through lilv, instantiates it and drives it block by block with host-owned
 * buffers. The constructor maps the URIDs it needs, reads the plug-in's writable parameters,
 * offers its features and options, instantiates, connects every port, activates and opens the
 * first atom sequence. Between run calls, queueParameter and queuePosition append events to that
 * open sequence. run closes the sequence, gives the atom output its full capacity, times the
 * plug-in's run and copies two output channels back, then opens the next sequence. State is saved
 * from and restored into the live instance through lilv.
 */
#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace
{

// Owns a LilvNode so early returns and throws cannot leak it.
struct NodeDeleter
{
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

Node uriNode(LilvWorld* world, const char* uri)
{
    return Node(lilv_new_uri(world, uri));
}

// Reads one value of predicate on subject; a missing or non-numeric value yields fallback. Int
// literals are accepted because a range such as 0 to 10 may be written without decimals.
float numberOr(LilvWorld* world, const LilvNode* subject, const char* predicate, float fallback)
{
    const Node p = uriNode(world, predicate);
    // A null object asks lilv for any object of the triple; the Node frees the returned copy.
    const Node value(lilv_world_get(world, subject, p.get(), nullptr));
    if (!value || !(lilv_node_is_float(value.get()) || lilv_node_is_int(value.get())))
        return fallback;
    return lilv_node_as_float(value.get());
}

// Atom port buffers get at least 64 KiB even when the plug-in's rsz:minimumSize asks for less;
// larger requests are honoured.
constexpr size_t minimumEventBytes = 65536;

} // namespace

Lv2Host::Lv2Host(const std::string& pluginUri, double rate, uint32_t maxBlock)
    : maxBlock_(maxBlock)
{
    auto& u = urids_;
    atomChunk_ = u.map(LV2_ATOM__Chunk);
    atomSequence_ = u.map(LV2_ATOM__Sequence);
    atomObject_ = u.map(LV2_ATOM__Object);
    atomBlank_ = u.map(LV2_ATOM__Blank);
    atomFloat_ = u.map(LV2_ATOM__Float);
    atomUrid_ = u.map(LV2_ATOM__URID);
    patchSet_ = u.map(LV2_PATCH__Set);
    patchProperty_ = u.map(LV2_PATCH__property);
    patchValue_ = u.map(LV2_PATCH__value);
    timePosition_ = u.map(LV2_TIME__Position);
    timeFrame_ = u.map(LV2_TIME__frame);
    timeSpeed_ = u.map(LV2_TIME__speed);
    timeBpm_ = u.map(LV2_TIME__beatsPerMinute);
    timeBeat_ = u.map(LV2_TIME__beat);
    timeBar_ = u.map(LV2_TIME__bar);
    timeBarBeat_ = u.map(LV2_TIME__barBeat);
    timeBeatUnit_ = u.map(LV2_TIME__beatUnit);
    timeBeatsPerBar_ = u.map(LV2_TIME__beatsPerBar);
    // The forge needs the map feature to resolve its own atom types, so it is initialised after
    // urids_ is ready.
    lv2_atom_forge_init(&forge_, urids_.mapFeature());

    // The world is created outside the try, but a throwing constructor never runs the destructor,
    // so the catch block frees the instance and the world itself before rethrowing.
    world_ = lilv_world_new();
    try
    {
        lilv_world_load_all(world_);
        loadPlugin(pluginUri);
        readParameters();

        // Features must be built before instantiation, which receives features_; connectPorts
        // needs instance_, and activation follows connection so that every port has a buffer.
        provideFeatures(rate);
        instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
        if (!instance_)
            throw std::runtime_error("could not instantiate " + uri_);
        connectPorts();
        lilv_instance_activate(instance_);
        // Opening the sequence now lets events queued before the first run reach it.
        beginSequence();
    }
    catch (...)
    {
        if (instance_)
            lilv_instance_free(instance_);
        lilv_world_free(world_);
        throw;
    }
}

Lv2Host::~Lv2Host()
{
    // Deactivation pairs with the activation in the constructor and must come before the instance
    // is freed.
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
    lilv_world_free(world_);
}

// Exactly what the plug-in may ask for; anything it requires beyond this is refused up front.
void Lv2Host::provideFeatures(double rate)
{
    auto& u = urids_;
    // The options point at these members, so the values must stay at fixed addresses for the
    // instance's lifetime.
    sampleRateOption_ = static_cast<float>(rate);
    maxBlockOption_ = static_cast<int32_t>(maxBlock_);
    const LV2_URID intType = u.map(LV2_ATOM__Int);
    // The nominal block length reuses maxBlockOption_; the all-zero entry terminates the options
    // array.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat_,
         &sampleRateOption_},
        {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType,
         &minBlockOption_},
        {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
         &maxBlockOption_},
        {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType,
         &maxBlockOption_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // features_ stores addresses of these entries, so featureStore_ must not be resized after the
    // loop below. boundedBlockLength carries no data: it only declares the limit that run
    // enforces.
    featureStore_ = {
        {LV2_URID__map, urids_.mapFeature()},
        {LV2_URID__unmap, urids_.unmapFeature()},
        {LV2_OPTIONS__options, options_.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
    };
    for (const auto& feature : featureStore_)
        features_.push_back(&feature);
    // LV2 expects a null-terminated feature array.
    features_.push_back(nullptr);

    LilvNodes* required = lilv_plugin_get_required_features(plugin_);
    std::string missing;
    LILV_FOREACH (nodes, i, required)
    {
        const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        const bool provided = std::any_of(featureStore_.begin(), featureStore_.end(),
                                          [&](const LV2_Feature& f) { return f.URI == std::string(feature); });
        if (!provided)
            missing += std::string(" ") + feature;
    }
    lilv_nodes_free(required);
    // Every missing feature is gathered first so one error lists them all.
    if (!missing.empty())
        throw std::runtime_error("plug-in requires features this host lacks:" + missing);
}

void Lv2Host::loadPlugin(const std::string& pluginUri)
{
    const Node uri = uriNode(world_, pluginUri.c_str());
    if (!uri)
        throw std::runtime_error("not a valid URI: " + pluginUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri.get());
    if (!plugin_)
        throw std::runtime_error("no LV2 plug-in with URI " + pluginUri + " (searched LV2_PATH)");
    uri_ = pluginUri;
    // Parameter descriptions live in the plug-in's seeAlso files, which lilv reads on first use.
    lilv_world_load_resource(world_, uri.get());
}

void Lv2Host::readParameters()
{
    const Node subject = uriNode(world_, uri_.c_str());
    const Node writable = uriNode(world_, LV2_PATCH__writable);
    const Node labelPredicate = uriNode(world_, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* found = lilv_world_find_nodes(world_, subject.get(), writable.get(), nullptr);
    const std::string prefix = uri_ + ":";
    constexpr float inf = std::numeric_limits<float>::infinity();
    LILV_FOREACH (nodes, i, found)
    {
        const LilvNode* node = lilv_nodes_get(found, i);
        if (!lilv_node_is_uri(node))
            continue;
        Parameter p;
        p.uri = lilv_node_as_uri(node);
        // IDs are URIs with the plug-in's own prefix removed: for plug-in URI P, the parameter
        // "P:gain" gets ID "gain"; a URI outside that prefix keeps the full URI as its ID.
        p.id = p.uri.compare(0, prefix.size(), prefix) == 0 ? p.uri.substr(prefix.size()) : p.uri;
        const Node label(lilv_world_get(world_, node, labelPredicate.get(), nullptr));
        p.label = label ? lilv_node_as_string(label.get()) : p.id;
        p.minimum = numberOr(world_, node, LV2_CORE__minimum, -inf);
        p.maximum = numberOr(world_, node, LV2_CORE__maximum, inf);
        // Missing bounds become infinite and a missing default becomes NaN, so callers can tell an
        // absent value from zero.
        p.defaultValue = numberOr(world_, node, LV2_CORE__default, std::nanf(""));
        // Mapped here so queueParameter can forge the URID without a lookup.
        p.urid = urids_.map(p.uri.c_str());
        parameters_.push_back(std::move(p));
    }
    lilv_nodes_free(found);
    // lilv's order is an accident of its indices; scripts want a stable listing.
    std::sort(parameters_.begin(), parameters_.end(), [](const Parameter& a, const Parameter& b) { return a.id < b.id; });
}

// Matches either the short ID or the full URI. The pointer refers into parameters_ and stays valid
// while that vector is unchanged.
const Lv2Host::Parameter* Lv2Host::findParameter(const std::string& id) const
{
    for (const auto& p : parameters_)
        if (p.id == id || p.uri == id)
            return &p;
    return nullptr;
}

void Lv2Host::connectPorts()
{
    const Node inputClass = uriNode(world_, LV2_CORE__InputPort);
    const Node audioClass = uriNode(world_, LV2_CORE__AudioPort);
    const Node controlClass = uriNode(world_, LV2_CORE__ControlPort);
    const Node atomClass = uriNode(world_, LV2_ATOM__AtomPort);
    const Node designation = uriNode(world_, LV2_CORE__designation);
    const Node freeWheeling = uriNode(world_, LV2_CORE__freeWheeling);
    const Node enabled = uriNode(world_, LV2_CORE__enabled);
    const Node latencyDesignation = uriNode(world_, LV2_CORE__latency);
    const Node reportsLatency = uriNode(world_, LV2_CORE__reportsLatency);
    const Node minimumSize = uriNode(world_, LV2_RESIZE_PORT__minimumSize);

    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    // Control values are connected by address, so this vector is sized once, here.
    controls_.assign(count, 0.0f);

    for (uint32_t index = 0; index < count; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, index);
        const bool isInput = lilv_port_is_a(plugin_, port, inputClass.get());
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        void* data = nullptr;

        if (lilv_port_is_a(plugin_, port, audioClass.get()))
        {
            auto& buffers = isInput ? audioIn_ : audioOut_;
            // Moving inner vectors when the outer one grows keeps their heap buffers, so the data
            // pointers already connected stay valid.
            buffers.emplace_back(maxBlock_, 0.0f);
            data = buffers.back().data();
        }
        else if (lilv_port_is_a(plugin_, port, atomClass.get()))
        {
            const Node size(lilv_port_get(plugin_, port, minimumSize.get()));
            const size_t bytes =
                std::max(minimumEventBytes, size ? static_cast<size_t>(lilv_node_as_int(size.get())) : size_t(0));
            auto& buffer = isInput ? eventIn_ : eventOut_;
            if (!buffer.empty())
                throw std::runtime_error("plug-in has more than one atom " + std::string(isInput ? "input" : "output") +
                                         " port; this host drives one of each");
            // Storage is in 8-byte elements, which keeps atoms 64-bit aligned; rounding up means
            // 100 bytes become 13 elements, or 104 bytes.
            buffer.assign((bytes + 7) / 8, 0);
            (isInput ? hasEventIn_ : hasEventOut_) = true;
            data = buffer.data();
        }
        else if (lilv_port_is_a(plugin_, port, controlClass.get()))
        {
            const Node designated(lilv_port_get(plugin_, port, designation.get()));
            // The latency output is found by the reportsLatency property or by the lv2:latency
            // designation, and it writes straight into latency_.
            if (!isInput && (lilv_port_has_property(plugin_, port, reportsLatency.get()) ||
                             (designated && lilv_node_equals(designated.get(), latencyDesignation.get()))))
            {
                data = &latency_;
            }
            else
            {
                LilvNode* def = nullptr;
                lilv_port_get_range(plugin_, port, &def, nullptr, nullptr);
                // A port without a declared default starts at 0; def is owned here and freed at
                // once.
                controls_[index] = def ? lilv_node_as_float(def) : 0.0f;
                lilv_node_free(def);
                // Rendering is offline but must sound like a live, enabled plug-in.
                if (designated && lilv_node_equals(designated.get(), freeWheeling.get()))
                    controls_[index] = 0.0f;
                if (designated && lilv_node_equals(designated.get(), enabled.get()))
                    controls_[index] = 1.0f;
                data = &controls_[index];
            }
        }
        else
        {
            // The port is refused before any connection, so unknown types such as CV never receive
            // a null buffer.
            throw std::runtime_error("port " + symbol + " has a type this host does not support");
        }
        lilv_instance_connect_port(instance_, index, data);
    }
    // Checked after the loop so that unsupported ports are reported first.
    if (audioIn_.empty() || audioOut_.empty())
        throw std::runtime_error("plug-in needs at least one audio input and one audio output");
}

void Lv2Host::beginSequence()
{
    if (!hasEventIn_)
        return;
    // The forge takes the size in bytes, hence the factor of 8; the sequence's time unit 0 means
    // frame times.
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(eventIn_.data()), eventIn_.size() * 8);
    lv2_atom_forge_sequence_head(&forge_, &sequenceFrame_, 0);
}

// Each forge call returns 0 once the buffer is full, and every caller routes that case here.
void Lv2Host::eventBufferFull() const
{
    throw std::runtime_error("too many events for one block");
}

// Unlike queuePosition, this throws without an atom input, because a requested --set must not be
// dropped silently.
void Lv2Host::queueParameter(const Parameter& parameter, float value)
{
    if (!hasEventIn_)
        throw std::runtime_error("plug-in has no atom input for parameter changes");
    LV2_Atom_Forge_Frame object;
    // JUCE's wrapper drops a patch:Set that arrives as atom:Blank; the forge makes atom:Object.
    if (!lv2_atom_forge_frame_time(&forge_, 0) || !lv2_atom_forge_object(&forge_, &object, 0, patchSet_) ||
        !lv2_atom_forge_key(&forge_, patchProperty_) || !lv2_atom_forge_urid(&forge_, parameter.urid) ||
        !lv2_atom_forge_key(&forge_, patchValue_) || !lv2_atom_forge_float(&forge_, value))
        eventBufferFull();
    // Only the object is closed; the sequence stays open until run.
    lv2_atom_forge_pop(&forge_, &object);
}

void Lv2Host::queuePosition(const Transport::Position& position)
{
    // A plug-in without an atom input simply gets no transport.
    if (!hasEventIn_)
        return;
    LV2_Atom_Forge_Frame object;
    auto* f = &forge_;
    // Each event has frame time 0, so the position applies from the start of the next block;
    // beatUnit and beatsPerBar are constants of Transport::Position.
    if (!lv2_atom_forge_frame_time(f, 0) || !lv2_atom_forge_object(f, &object, 0, timePosition_) ||
        !lv2_atom_forge_key(f, timeFrame_) || !lv2_atom_forge_long(f, position.frame) ||
        !lv2_atom_forge_key(f, timeSpeed_) || !lv2_atom_forge_float(f, position.speed) ||
        !lv2_atom_forge_key(f, timeBpm_) || !lv2_atom_forge_float(f, position.bpm) ||
        !lv2_atom_forge_key(f, timeBeat_) || !lv2_atom_forge_double(f, position.beat) ||
        !lv2_atom_forge_key(f, timeBar_) || !lv2_atom_forge_long(f, position.bar) ||
        !lv2_atom_forge_key(f, timeBarBeat_) || !lv2_atom_forge_float(f, position.barBeat) ||
        !lv2_atom_forge_key(f, timeBeatUnit_) || !lv2_atom_forge_int(f, Transport::Position::beatUnit) ||
        !lv2_atom_forge_key(f, timeBeatsPerBar_) || !lv2_atom_forge_float(f, Transport::Position::beatsPerBar))
        eventBufferFull();
    lv2_atom_forge_pop(f, &object);
}

void Lv2Host::run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames)
{
    // This enforces the maximum announced through the options and boundedBlockLength.
    if (frames > maxBlock_)
        throw std::logic_error("block longer than the announced maximum");
    // Input ports alternate left and right by index, so three inputs receive L, R, L.
    for (size_t i = 0; i < audioIn_.size(); ++i)
        std::copy_n(i % 2 == 0 ? inLeft : inRight, frames, audioIn_[i].begin());

    if (hasEventIn_)
        lv2_atom_forge_pop(&forge_, &sequenceFrame_);
    if (hasEventOut_)
    {
        // The plug-in writes up to atom.size bytes without further checks, so it must be the capacity.
        auto* out = reinterpret_cast<LV2_Atom*>(eventOut_.data());
        out->type = atomChunk_;
        // With 8192 elements the plug-in sees 65536 − 8 bytes of room after the atom header.
        out->size = static_cast<uint32_t>(eventOut_.size() * 8 - sizeof(LV2_Atom));
    }

    const auto start = std::chrono::steady_clock::now();
    lilv_instance_run(instance_, frames);
    const auto stop = std::chrono::steady_clock::now();
    // Only the time inside lilv_instance_run is accumulated, which is what cpu_ns_per_frame
    // reports.
    nanosecondsInRun_ += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count());

    std::copy_n(audioOut_[0].begin(), frames, outLeft);
    // A mono-output plug-in feeds both sides; outputs beyond the second are ignored.
    std::copy_n(audioOut_[audioOut_.size() > 1 ? 1 : 0].begin(), frames, outRight);
    // The forge restarts at the buffer's start, so events queued after this call go into the next
    // block.
    beginSequence();
}

std::string Lv2Host::describeAtom(const LV2_Atom* atom) const
{
    const auto name = [this](LV2_URID id) {
        const char* uri = urids_.unmap(id);
        return std::string(uri ? uri : "?");
    };
    // Only objects are decoded further; any other atom is named by its type URI.
    if (atom->type != atomObject_ && atom->type != atomBlank_)
        return name(atom->type);

    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    std::string text = name(object->body.otype);
    if (object->body.otype == patchSet_)
    {
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // The key and value pairs end with 0; keys that are absent leave their pointer null.
        lv2_atom_object_get(object, patchProperty_, &property, patchValue_, &value, 0);
        if (property && property->type == atomUrid_)
            text += " " + name(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
        if (value && value->type == atomFloat_)
        {
            std::ostringstream number;
            number << reinterpret_cast<const LV2_Atom_Float*>(value)->body;
            text += " " + number.str();
        }
    }
    return text;
}

// Lists what the plug-in wrote during the last run, one line per event as "frame description".
std::vector<std::string> Lv2Host::describeOutputEvents() const
{
    std::vector<std::string> lines;
    if (!hasEventOut_)
        return lines;
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(eventOut_.data());
    // A plug-in that writes nothing may leave the Chunk header in place, which is then listed as
    // no events.
    if (sequence->atom.type != atomSequence_)
        return lines;
    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        lines.push_back(std::to_string(event->time.frames) + " " + describeAtom(&event->body));
    return lines;
}

std::string Lv2Host::saveState(const std::string& fileUri)
{
    // Only plain-data, portable properties are requested, so the result can be written as text and
    // loaded elsewhere.
    LilvState* state =
        lilv_state_new_from_instance(plugin_, instance_, urids_.mapFeature(), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
    if (!state)
        throw std::runtime_error("the plug-in did not give its state");
    // The file itself is the state's subject, as lilv_state_new_from_file (and so jalv -l)
    // expects; relative to itself it is written as <>.
    char* text = lilv_state_to_string(world_, urids_.mapFeature(), urids_.unmapFeature(), state, fileUri.c_str(),
                                      fileUri.c_str());
    lilv_state_free(state);
    if (!text)
        throw std::runtime_error("could not serialise the plug-in state");
    std::string turtle = text;
    // The string was allocated by lilv, so it is released with lilv_free after being copied.
    lilv_free(text);
    return turtle;
}

void Lv2Host::restoreState(const std::string& path, const std::string& source)
{
    // From the file, so its own URI is the base that <> in it refers to.
    LilvState* state = lilv_state_new_from_file(world_, urids_.mapFeature(), nullptr, path.c_str());
    if (!state)
        throw std::runtime_error("cannot parse state in " + source);
    const LilvNode* owner = lilv_state_get_plugin_uri(state);
    // A state for another plug-in, or one with no properties at all, is rejected rather than
    // applied as nothing.
    if (!owner || uri_ != lilv_node_as_uri(owner) || lilv_state_get_num_properties(state) == 0)
    {
        lilv_state_free(state);
        throw std::runtime_error(source + " holds no state for " + uri_);
    }
    lilv_state_restore(state, instance_, nullptr, nullptr, 0, features_.data());
    lilv_state_free(state);
}
