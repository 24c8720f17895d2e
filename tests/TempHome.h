#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <stdlib.h>

// A throwaway folder under /tmp whose "home" child becomes HOME while this lives; the
// previous HOME comes back afterwards, so the rest of the test program never sees it.
class TempHome
{
public:
    explicit TempHome (const char* prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string (prefix) + "-XXXXXX")).string();
        if (::mkdtemp (pattern.data()) != nullptr)
            root = pattern;
        std::filesystem::create_directories (home());
        if (const char* h = std::getenv ("HOME"))
            savedHome = h;
        ::setenv ("HOME", home().c_str(), 1);
    }

    ~TempHome()
    {
        if (savedHome)
            ::setenv ("HOME", savedHome->c_str(), 1);
        else
            ::unsetenv ("HOME");
        std::error_code ec;
        std::filesystem::remove_all (root, ec);
    }

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    bool ok() const { return ! root.empty(); }
    std::filesystem::path home() const { return root / "home"; }

    std::filesystem::path root;

private:
    std::optional<std::string> savedHome;
};
