// The user's standard folders, as the desktop names them.
//
//   auto music = user_music_dir();                  // XDG_MUSIC_DIR from user-dirs.dirs, if configured
//   auto rec = studio_folder("Recordings", "recordings");   // <music>/Velko/Recordings, created
//
// user_music_dir reads $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) the way
// xdg-user-dir does: "$HOME/..." or an absolute path; an entry equal to the home
// folder itself means "not configured".
// studio_folder: <music>/Velko/<leaf>; without a configured music folder
// $HOME/Music/Velko/<leaf> (else $USERPROFILE/...); without either the relative
// folder <relative_fallback>. The folder is created with its parents (mode 0777
// before the umask); a creation failure is ignored and the path still answered.
// Thread contract: any thread; blocking file-system calls, never from a callback.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace app_lib::support {

std::optional<std::filesystem::path> user_music_dir();
// `ask_music_dir` false skips the desktop's music folder (the engine asks for it only
// once the shell has handed over its handle).
std::filesystem::path studio_folder(std::string_view leaf, std::string_view relative_fallback,
                                    bool ask_music_dir = true);

}  // namespace app_lib::support
