#pragma once
// The backend's HTTP protocol, shared by the client (engine/backend) and the server
// (server/backend); it sits here, with the room service's frames, because both ends may include
// engine/net. One call matters to the game: log in with a custom id.
//
//   POST /v1/login   {"title_id": "...", "custom_id": "...", "create_account": true,
//                     "want_title_data": true}
//   200              {"player_id": "...", "created": false, "title_data": {"PUBLISH": "1.2.0"}}
//   4xx / 5xx        {"error": "<code>", "message": "<text for people>"}
//
// "title_data" is present only when asked for; its values are texts. The error codes are the
// constants below. docs/backend-protocol.md describes the same in prose.
#include <cstddef>
#include <cstdint>

namespace zp::backend {

/// The port a backend listens on unless told otherwise.
inline constexpr uint16_t kDefaultPort = 7352;
/// The title id both ends use unless configured otherwise (a setting on both ends).
inline constexpr const char* kDefaultTitleId = "zp-party";

inline constexpr const char* kLoginPath = "/v1/login";
inline constexpr const char* kHealthPath = "/v1/health";

/// Longest custom id accepted (bytes).
inline constexpr size_t kMaxCustomIdBytes = 128;
/// Largest request body the server reads (bytes).
inline constexpr size_t kMaxRequestBytes = 16 * 1024;

// Error codes in the "error" field of a failed answer.
inline constexpr const char* kErrorBadRequest = "bad_request";
inline constexpr const char* kErrorUnknownTitle = "unknown_title";
inline constexpr const char* kErrorAccountNotFound = "account_not_found";
inline constexpr const char* kErrorInternal = "internal";

}  // namespace zp::backend
