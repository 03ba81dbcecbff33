#pragma once
// Where the player's files live: the folder given with --data-dir, else the user's data folder.
#include <filesystem>

namespace zp {

/// The user's data folder for this application: $XDG_DATA_HOME/zp, else $HOME/.local/share/zp;
/// throws std::runtime_error when neither variable is set.
std::filesystem::path UserDataDir();

}  // namespace zp
