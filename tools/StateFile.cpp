/*
 * Checks and writes plug-in state kept as Turtle preset text. read() loads the whole file, then
 * runs a serd Turtle parse in which the callbacks share one Scan: the base and prefix callbacks
 * keep its SerdEnv current, the statement callback looks for an "rdf:type pset:Preset" triple, and
 * the error sink records the first parse error. The text is returned unchanged only when the parse
 * succeeded without errors and such a triple was seen. write() puts the same prefix table in front
 * of the text as @prefix lines.
 */
#include "StateFile.h"

#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <serd/serd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{

// Predicates are expanded before they are compared, so the prefixed form rdf:type matches as well
// as the full IRI.
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// The prefixes lilv writes without declaring and assumes when it reads.
constexpr const char* prefixes[][2] = {
    {"atom", "http://lv2plug.in/ns/ext/atom#"},
    {"lv2", "http://lv2plug.in/ns/lv2core#"},
    {"pset", "http://lv2plug.in/ns/ext/presets#"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
    {"state", "http://lv2plug.in/ns/ext/state#"},
    {"xsd", "http://www.w3.org/2001/XMLSchema#"},
};

// Passed as the handle to every serd callback. env resolves prefixed and relative names, hasPreset
// stays true once any matching statement is seen, and error holds only the first message.
struct Scan
{
    SerdEnv* env = nullptr;
    bool hasPreset = false;
    std::string error;
};

bool isUri(const SerdEnv* env, const SerdNode* node, const char* uri)
{
    // Expansion allocates a new node, which is freed below. When expansion fails, buf is null and
    // the node counts as no match.
    SerdNode expanded = serd_env_expand_node(env, node);
    const bool same = expanded.buf && std::strcmp(reinterpret_cast<const char*>(expanded.buf), uri) == 0;
    serd_node_free(&expanded);
    return same;
}

SerdStatus onBase(void* handle, const SerdNode* uri)
{
    // Keeping env in step with @base and @prefix lets later statements expand correctly.
    return serd_env_set_base_uri(static_cast<Scan*>(handle)->env, uri);
}

SerdStatus onPrefix(void* handle, const SerdNode* name, const SerdNode* uri)
{
    return serd_env_set_prefix(static_cast<Scan*>(handle)->env, name, uri);
}

SerdStatus onStatement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode*, const SerdNode* predicate,
                       const SerdNode* object, const SerdNode*, const SerdNode*)
{
    auto* scan = static_cast<Scan*>(handle);
    // Subject, graph and datatype are ignored, so a pset:Preset typing of any subject is enough.
    if (isUri(scan->env, predicate, rdfType) && isUri(scan->env, object, LV2_PRESETS__Preset))
        scan->hasPreset = true;
    return SERD_SUCCESS;
}

SerdStatus onError(void* handle, const SerdError* error)
{
    char message[256];
    // Messages longer than the 255 characters the buffer holds are truncated.
    std::vsnprintf(message, sizeof message, error->fmt, *error->args);
    auto* scan = static_cast<Scan*>(handle);
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Only the first error is recorded, prefixed with its line number.
    if (scan->error.empty())
        scan->error = "line " + std::to_string(error->line) + ": " + text;
    return SERD_SUCCESS;
}

} // namespace

std::string StateFile::read(const std::string& path)
{
    // The error_code overload keeps a missing path or a directory from throwing a
    // filesystem_error, so every failure gives the same runtime_error message.
    std::error_code ignored;
    std::ifstream file(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, ignored) || !file.is_open())
        throw std::runtime_error("cannot read state file " + path);
    std::ostringstream text;
    text << file.rdbuf();
    // Checked after the whole stream has been copied, which catches read errors partway through
    // the file.
    if (file.bad())
        throw std::runtime_error("cannot read state file " + path);
    const std::string turtle = text.str();

    // The environment starts with no base URI until the text sets one with @base.
    SerdNode base = SERD_NODE_NULL;
    Scan scan;
    scan.env = serd_env_new(&base);
    // The prefixes are preloaded so that lilv output, which uses them without declaring them,
    // still expands.
    for (const auto& [name, uri] : prefixes)
        serd_env_set_prefix_from_strings(scan.env, reinterpret_cast<const uint8_t*>(name),
                                         reinterpret_cast<const uint8_t*>(uri));
    // Only the base, prefix and statement sinks are set, and the end sink is null.
    SerdReader* reader = serd_reader_new(SERD_TURTLE, &scan, nullptr, onBase, onPrefix, onStatement, nullptr);
    serd_reader_set_error_sink(reader, onError, &scan);
    const SerdStatus status = serd_reader_read_string(reader, reinterpret_cast<const uint8_t*>(turtle.c_str()));
    // Reader and environment are freed before any throw below, so the failure paths do not leak
    // them.
    serd_reader_free(reader);
    serd_env_free(scan.env);

    // A non-success status and a recorded error each count as a failed parse. The message includes
    // the error detail only when one was captured.
    if (status != SERD_SUCCESS || !scan.error.empty())
        throw std::runtime_error("cannot parse state file " + path + (scan.error.empty() ? "" : ": " + scan.error));
    if (!scan.hasPreset)
        throw std::runtime_error("state file " + path + " holds no pset:Preset");
    return turtle;
}

// The stream truncates any existing file. Prefix lines and a blank line come before the text. An
// open failure makes every later write fail, so the single check after close() covers it, along
// with any flush error.
void StateFile::write(const std::string& path, const std::string& turtle)
{
    std::ofstream file(path, std::ios::binary);
    for (const auto& [name, uri] : prefixes)
        file << "@prefix " << name << ": <" << uri << "> .\n";
    file << '\n' << turtle;
    file.close();
    if (!file)
        throw std::runtime_error("cannot write state file " + path);
}
