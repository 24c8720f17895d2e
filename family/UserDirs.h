#pragma once

#include <string>

namespace vk
{
/// The user folder named by `key` (e.g. "XDG_CONFIG_HOME", "XDG_MUSIC_DIR") in
/// "$HOME/.config/user-dirs.dirs" when that entry names an existing directory,
/// else "$HOME/" + fallbackBelowHome. The fallback need not exist yet.
///
/// The file is someone else's text, so only these forms are taken, in double quotes or bare:
///   KEY="$HOME/some/dir"   KEY="$HOME"   KEY="/absolute/dir"
/// Inside quotes a backslash takes the next character literally (how xdg-user-dirs
/// writes ", \, $ and `); a bare value has no blanks, quotes or backslashes. Blanks
/// may lead the line; the last line that assigns KEY decides. Anything else falls
/// back: another variable, $HOME anywhere but at the start, ${HOME}, a relative
/// path, a ".." component, control characters, single quotes, an unclosed quote,
/// text after the value (comments included), a directory that does not exist, a
/// file that is not a regular file or is larger than 64 KiB.
///
/// Returns a normalised absolute path without a trailing slash, or an empty string
/// when HOME is unset or not absolute (there is no folder to fall back to).
std::string userDir (const char* key, const char* fallbackBelowHome);
} // namespace vk
