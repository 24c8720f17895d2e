/*
 * Tests for vk::userDir, which maps a key such as XDG_MUSIC_DIR to a folder. It uses the matching
 * entry in .config/user-dirs.dirs under the temporary home when that entry is a "$HOME/..." or
 * absolute path to an existing folder; otherwise it uses home plus the fallback name, and it gives
 * an empty string when HOME is unset, empty or relative. Each case builds a fresh UserDirsHome,
 * creates its folders and then writes the file, because the lookup checks that the folder exists.
 * The table covers entry syntax that is accepted, and syntax that must be refused even though the
 * folder it names exists. Separate tests cover an embedded NUL, an oversized file, a FIFO, a
 * symlinked file, and odd values of HOME.
 */
#include "TempHome.h"
#include "family/UserDirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
// A throwaway HOME with a sibling folder "elsewhere" outside it.
class UserDirsHome : public TempHome
{
public:
    UserDirsHome() : TempHome ("userdirs")
    {
        // The folder outside home must exist so that absolute entries pointing there name a real
        // folder.
        fs::create_directories (elsewhere());
        // .config exists up front so that writeUserDirs can open its file without creating
        // directories.
        fs::create_directories (home() / ".config");
    }

    fs::path elsewhere() const { return root / "elsewhere"; }

    void writeUserDirs (const std::string& text) const
    {
        // Binary mode writes the text byte for byte, so the CR, NUL and high bytes that some cases
        // need reach the file unchanged.
        std::ofstream (home() / ".config" / "user-dirs.dirs", std::ios::binary) << text;
    }

    // "<home>" and "<else>" in a table entry stand for the temporary home and the folder outside it.
    std::string expand (std::string s) const
    {
        // Each mark is replaced in turn, and the search resumes after the inserted path, so text
        // inside a substituted path is never rescanned. For example, "<else>/snd" becomes
        // elsewhere() followed by "/snd".
        for (const auto& [mark, by] : { std::pair { std::string ("<home>"), home().string() },
                                        std::pair { std::string ("<else>"), elsewhere().string() } })
            for (size_t at = s.find (mark); at != std::string::npos; at = s.find (mark, at + by.size()))
                s.replace (at, mark.size(), by);
        // Strings with no mark, such as plain key names, come back unchanged.
        return s;
    }
};

// One row of the lookup table: the file's text, the folders that exist, the key and fallback
// passed to userDir, and its expected result.
struct DirCase
{
    const char* name;
    const char* fileText;                 // nullptr: no user-dirs.dirs at all
    // Many refusal cases create the very folder the entry names, so falling back proves the entry
    // was refused rather than merely pointing at nothing.
    std::vector<const char*> folders;     // created before the lookup, marks expanded
    const char* key;
    const char* fallback;
    // Marks are expanded before comparing, so "<home>/Music" is the fallback below the temporary
    // home.
    const char* expected;
};

// Lets gtest print a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo (const DirCase& c, std::ostream* os) { *os << c.name; }

class UserDir : public ::testing::TestWithParam<DirCase>
{
};

// Folders are made before the file is written, and the file is left out entirely when fileText is
// nullptr, so the no-file cases test that path alone.
TEST_P (UserDir, NamesTheEntrysExistingFolderOrFallsBackBelowHome)
{
    const auto& c = GetParam();
    UserDirsHome t;
    for (const char* f : c.folders)
        fs::create_directories (t.expand (f));
    if (c.fileText != nullptr)
        t.writeUserDirs (t.expand (c.fileText));

    // Streams the raw file text on failure, so the failing entry is visible without its marks
    // expanded.
    EXPECT_EQ (vk::userDir (c.key, c.fallback), t.expand (c.expected)) << (c.fileText ? c.fileText : "(no file)");
}

// In the comments-and-CRLF case every decoy entry's folder exists, so a match on a commented,
// other, longer or prefixed key would return an existing folder instead of falling back.
// LastEntryMissingFallsBack shows that the last entry decides alone: its folder is missing, so the
// lookup falls back rather than using the earlier folder that exists. JustHome needs no folder
// because home itself exists.
const DirCase dirCases[] = {
    { "NoFileFallsBackToMusic", nullptr, {}, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "NoFileFallsBackToConfig", nullptr, {}, "XDG_CONFIG_HOME", ".config", "<home>/.config" },
    { "HomeRelativeEntry", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music", "<home>/Musik" },
    { "ConfigEntry", "XDG_CONFIG_HOME=\"$HOME/conf\"\n", { "<home>/conf" }, "XDG_CONFIG_HOME", ".config", "<home>/conf" },
    { "AbsoluteEntry", "XDG_MUSIC_DIR=\"<else>/snd\"\n", { "<else>/snd" }, "XDG_MUSIC_DIR", "Music", "<else>/snd" },
    { "BareEntry", "XDG_MUSIC_DIR=$HOME/Musik\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music", "<home>/Musik" },
    { "JustHome", "XDG_MUSIC_DIR=\"$HOME\"\n", {}, "XDG_MUSIC_DIR", "Music", "<home>" },
    { "TrailingSlashDropped", "XDG_MUSIC_DIR=\"$HOME/Musik/\"\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music", "<home>/Musik" },
    { "EscapedQuotesAndDollar", "XDG_MUSIC_DIR=\"$HOME/My \\\"Songs\\\" \\$5\"\n", { "<home>/My \"Songs\" $5" },
      "XDG_MUSIC_DIR", "Music", "<home>/My \"Songs\" $5" },
    { "AmongCommentsOtherKeysAndCrLf",
      "# XDG_MUSIC_DIR=\"$HOME/commented\"\r\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\r\n  XDG_MUSIC_DIR=\"$HOME/Musik\"  \r\n"
      "XDG_MUSIC_DIRS=\"$HOME/longer\"\r\nX_XDG_MUSIC_DIR=\"$HOME/prefixed\"\r\n",
      { "<home>/Musik", "<home>/commented", "<home>/Desk", "<home>/longer", "<home>/prefixed" }, "XDG_MUSIC_DIR", "Music", "<home>/Musik" },
    { "LastEntryWins", "XDG_MUSIC_DIR=\"$HOME/first\"\nXDG_MUSIC_DIR=\"$HOME/second\"\n", { "<home>/first", "<home>/second" },
      "XDG_MUSIC_DIR", "Music", "<home>/second" },
    { "LastEntryMissingFallsBack", "XDG_MUSIC_DIR=\"$HOME/first\"\nXDG_MUSIC_DIR=\"$HOME/gone\"\n", { "<home>/first" },
      "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "MissingFolder", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", {}, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "EntryIsAFileNotAFolder", "XDG_MUSIC_DIR=\"$HOME/.config/user-dirs.dirs\"\n", {}, "XDG_MUSIC_DIR", "Music",
      "<home>/Music" },
    { "MissingEntry", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", { "<home>/Desk" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "HomeInTheMiddle", "XDG_MUSIC_DIR=\"<else>/$HOME\"\n", { "<else>/$HOME", "<else>/<home>" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "BracedHome", "XDG_MUSIC_DIR=\"${HOME}/Musik\"\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "HomeAsPrefixOfAnotherName", "XDG_MUSIC_DIR=\"$HOMEY\"\n", { "<home>Y" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "OtherVariable", "XDG_MUSIC_DIR=\"$TMPDIR/Musik\"\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "CommandSubstitution", "XDG_MUSIC_DIR=\"$HOME/`id`\"\n", { "<home>/`id`" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "DotDotOutOfHome", "XDG_MUSIC_DIR=\"$HOME/../elsewhere\"\n", {}, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "DotDotInside", "XDG_MUSIC_DIR=\"$HOME/Musik/../Musik\"\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "RelativePath", "XDG_MUSIC_DIR=\"home\"\n", {}, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "UnclosedQuote", "XDG_MUSIC_DIR=\"$HOME/Musik\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "TextAfterTheQuote", "XDG_MUSIC_DIR=\"$HOME/Musik\" rm -rf x\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music",
      "<home>/Music" },
    { "SingleQuotes", "XDG_MUSIC_DIR='$HOME/Musik'\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
    { "SpaceAroundTheEquals", "XDG_MUSIC_DIR = \"$HOME/Musik\"\n", { "<home>/Musik" }, "XDG_MUSIC_DIR", "Music",
      "<home>/Music" },
    { "ControlCharacter", "XDG_MUSIC_DIR=\"$HOME/Mu\x01sik\"\n", { "<home>/Mu\x01sik" }, "XDG_MUSIC_DIR", "Music",
      "<home>/Music" },
    { "BinaryGarbage", "\x7f" "ELF\x02\x01\x01\n\xff\xfe\n", {}, "XDG_MUSIC_DIR", "Music", "<home>/Music" },
};

// Case names serve as gtest test names, so each must consist only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Table, UserDir, ::testing::ValuesIn (dirCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (UserDirFile, NulInsideAnEntryFallsBackInsteadOfCuttingThePathShort)
{
    UserDirsHome t;
    // Musik exists, so a reader that stopped at the NUL would see a valid entry and return it.
    fs::create_directories (t.home() / "Musik");
    // Cut at the NUL, "Musik/x" would become the existing "Musik".
    const char text[] = "XDG_MUSIC_DIR=\"$HOME/Musik\0/x\"\n";
    // sizeof counts the terminating NUL, so subtracting one keeps the embedded NUL and only drops
    // the final one; std::string built from the char pointer alone would stop at the first NUL.
    t.writeUserDirs (std::string (text, sizeof text - 1));
    EXPECT_EQ (vk::userDir ("XDG_MUSIC_DIR", "Music"), (t.home() / "Music").string());
}

TEST (UserDirFile, OversizedOrNonRegularFileIsIgnoredWithoutBlocking)
{
    UserDirsHome t;
    fs::create_directories (t.home() / "Musik");
    // The same path is reused three times and removed between steps, so each step sees a different
    // kind of file.
    const auto file = t.home() / ".config" / "user-dirs.dirs";
    const std::string entry = "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";

    // A large file whose last line would be valid: not a user-dirs file.
    t.writeUserDirs (std::string (70000, '#') + "\n" + entry);
    // Falling back here means the whole file was refused because of its size, not merely that its
    // valid last line was skipped.
    EXPECT_EQ (vk::userDir ("XDG_MUSIC_DIR", "Music"), (t.home() / "Music").string());

    // A FIFO would block the reader forever.
    fs::remove (file);
    // No writer ever opens this FIFO, so the expectation below can only be reached if userDir
    // returns without waiting on it.
    ASSERT_EQ (::mkfifo (file.c_str(), 0600), 0);
    EXPECT_EQ (vk::userDir ("XDG_MUSIC_DIR", "Music"), (t.home() / "Music").string());

    // A symlink to a real file is followed.
    fs::remove (file);
    std::ofstream (t.elsewhere() / "dirs") << entry;
    // The link's target lies outside home, yet the entry it holds is still used.
    fs::create_symlink (t.elsewhere() / "dirs", file);
    EXPECT_EQ (vk::userDir ("XDG_MUSIC_DIR", "Music"), (t.home() / "Musik").string());
}

TEST (UserDirHome, UnsetOrRelativeHomeGivesNoFolderAtAll)
{
    UserDirsHome t;
    // The three variants run in order against the same fixture; each one sets HOME just before its
    // own call.
    for (const char* home : { (const char*) nullptr, "", "relative/home" })
    {
        if (home == nullptr)
            ::unsetenv ("HOME");
        else
            ::setenv ("HOME", home, 1);
        // An empty result, not a fallback below some guessed home, is expected in all three
        // variants.
        EXPECT_EQ (vk::userDir ("XDG_MUSIC_DIR", "Music"), "") << (home ? home : "(unset)");
    }
}

TEST (UserDirHome, TrailingSlashInHomeIsNormalised)
{
    UserDirsHome t;
    ::setenv ("HOME", (t.home().string() + "/").c_str(), 1);
    fs::create_directories (t.home() / "Musik");
    t.writeUserDirs ("XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    // Both the entry expanded from $HOME and the fallback path must come out without a doubled
    // slash.
    EXPECT_EQ (vk::userDir ("XDG_MUSIC_DIR", "Music"), (t.home() / "Musik").string());
    EXPECT_EQ (vk::userDir ("XDG_CONFIG_HOME", ".config"), (t.home() / ".config").string());
}
} // namespace
