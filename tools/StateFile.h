#pragma once

#include <string>

// A plug-in state stored as a Turtle preset, the text lilv_state_to_string() makes.
class StateFile
{
public:
    // Throws std::runtime_error unless the file reads, parses as Turtle and holds a pset:Preset.
    // lilv itself must not see anything less: it crashes on Turtle without a preset.
    static std::string read(const std::string& path);

    // Adds the prefix declarations lilv leaves out, so other Turtle readers accept the file.
    static void write(const std::string& path, const std::string& turtle);
};
