/*
 * Resolves a user folder from $HOME/.config/user-dirs.dirs. lastEntry takes the raw value of the
 * last line assigning the key, and decodeValue accepts only narrow quoted or bare forms, giving a
 * normalised absolute path. userDir keeps that path only if it is an existing directory, and
 * otherwise falls back below HOME.
 */
#include "UserDirs.h"

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace vk
{
namespace
{
// A real user-dirs.dirs is well under a kilobyte; anything huge is not one.
constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

// lexically_normal keeps a trailing slash, as in "/home/a/", so it is stripped here; size > 1
// leaves the root "/" alone.
std::string clean (const fs::path& p)
{
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool isControl (char c) { return (unsigned char) c < 0x20 || c == 0x7f; }

// The path an entry's value names, or nothing when it is not one of the accepted forms.
std::optional<std::string> decodeValue (std::string_view v, const std::string& home)
{
    std::string out;
    bool homeAtStart = false;
    size_t i = 0;

    const bool quoted = ! v.empty() && v[0] == '"';
    if (quoted)
        ++i;

    // $HOME is only a variable where the path begins and only as a whole word.
    constexpr std::string_view kHome = "$HOME";
    if (v.substr (i, kHome.size()) == kHome)
    {
        const size_t after = i + kHome.size();
        // For example, "$HOMEX/a" fails here and refuses the value, while "$HOME", "$HOME/a" and a
        // bare "$HOME " pass.
        const bool wordEnds = after == v.size() || v[after] == '/' || (quoted && v[after] == '"')
                              || (! quoted && isBlank (v[after]));
        if (! wordEnds)
            return std::nullopt;
        homeAtStart = true;
        i = after;
    }

    // A bare value counts as closed from the start; a quoted one counts as closed only once its
    // closing quote is met.
    bool closed = ! quoted;
    for (; i < v.size(); ++i)
    {
        const char c = v[i];
        if (quoted && c == '"')
        {
            closed = true;
            ++i;
            break;
        }
        if (! quoted && isBlank (c))
            break;

        if (c == '\\')
        {
            // Backslashes are only taken inside quotes, and one that ends the value refuses it.
            if (! quoted || i + 1 >= v.size())
                return std::nullopt;
            const char next = v[++i];
            if (isControl (next))
                return std::nullopt;
            out += next;
            continue;
        }
        if (c == '$' || c == '`' || c == '"' || c == '\'' || isControl (c))
            return std::nullopt;
        out += c;
    }

    if (! closed)
        return std::nullopt;
    for (; i < v.size(); ++i)
        if (! isBlank (v[i]))
            return std::nullopt;

    // A lone $HOME gives home plus "/", which clean trims back to home.
    const std::string path = homeAtStart ? home + "/" + out : out;
    if (path.empty() || path[0] != '/')
        return std::nullopt;

    // ".." is refused before clean runs, since lexical normalising would fold it away unseen.
    for (const auto& part : fs::path (path))
        if (part == "..")
            return std::nullopt;

    return clean (path);
}

// The value text of the last line assigning `key`, if any.
std::optional<std::string> lastEntry (const fs::path& file, std::string_view key)
{
    std::error_code ec;
    // Any error sets ec and refuses the file, including a failed size query.
    if (! fs::is_regular_file (file, ec) || fs::file_size (file, ec) > kMaxFileBytes || ec)
        return std::nullopt;

    std::ifstream in (file, std::ios::binary);
    std::optional<std::string> found;
    std::string line;
    while (std::getline (in, line))
    {
        std::string_view s (line);
        while (! s.empty() && isBlank (s.front()))
            s.remove_prefix (1);
        // The '=' must follow the key directly, so "KEYX=" and "KEY =" are skipped; each match
        // overwrites found, so the last line wins.
        if (s.size() > key.size() && s.substr (0, key.size()) == key && s[key.size()] == '=')
            found = std::string (s.substr (key.size() + 1));
    }
    return found;
}
} // namespace

std::string userDir (const char* key, const char* fallbackBelowHome)
{
    const char* homeEnv = std::getenv ("HOME");
    if (homeEnv == nullptr || homeEnv[0] != '/')
        return {};
    const std::string home = clean (homeEnv);

    if (const auto value = lastEntry (fs::path (home) / ".config" / "user-dirs.dirs", key))
    {
        if (const auto dir = decodeValue (*value, home))
        {
            std::error_code ec;
            if (fs::is_directory (*dir, ec))
                return *dir;
        }
    }

    return clean (fs::path (home) / fallbackBelowHome);
}
} // namespace vk
