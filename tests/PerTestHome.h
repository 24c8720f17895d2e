#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

// A HOME of its own per test below the test home's `area` folder (ctest may run tests side by
// side), emptied first; the program's HOME comes back afterwards.
class PerTestHome : public ::testing::Test
{
protected:
    explicit PerTestHome (const char* area) : area (area) {}

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string (info->test_suite_name()) + "." + info->name();
        std::replace (leaf.begin(), leaf.end(), '/', '_');
        home = std::filesystem::path (SPJALL_TEST_HOME) / area / leaf;
        std::filesystem::remove_all (home);
        std::filesystem::create_directories (home);
        savedHome = std::getenv ("HOME");
        setenv ("HOME", home.c_str(), 1);
    }

    void TearDown() override { setenv ("HOME", savedHome.c_str(), 1); }

    /// Where the exports go: "<music folder>/Grovsmedja/SPJALL ZAZO".
    std::filesystem::path folder() const { return home / "Music" / "Grovsmedja" / "SPJALL ZAZO"; }

    std::filesystem::path home;

private:
    const char* area;
    std::string savedHome;
};
