#pragma once
// The engine's JSON value, for what the game writes or reads as JSON documents (the events file,
// measurement lines). nlohmann/json underneath; the game names only zp::Json.
#include <nlohmann/json.hpp>

namespace zp {
using Json = nlohmann::json;
}  // namespace zp
