#pragma once
// The five records the players of a room exchange. Plain data: public fields named as on the
// wire, every field zero (0, false, none) after construction, no behaviour. Their bytes are made
// and read by RoomMessageCodec (room_message_codec.h); the field order there is the order here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/math.h"

/// A text that may be none (nil on the wire), kept distinct from the empty text.
using RpcText = std::optional<std::string>;

/// A player announces itself to the room.
struct RpcDataPlayerReady {
  RpcText name;           // 0: display name over the figure
  zp::Color color;        // 1: figure and name label colour, channels in [0, 1]
  RpcText template_name;  // 2: ragdoll model template the figure is built from

  bool operator==(const RpcDataPlayerReady&) const = default;
};

/// The master client tells a newcomer the state of the match.
struct RpcDataPlayerReadyResponse {
  bool match_started = false;                      // 0: stage one has started on the master
  float stage_1_lapsed_time = 0;                   // 1: seconds since stage one started
  std::optional<std::vector<int32_t>> next_ranks;  // 2: stage one and stage two next ranks

  bool operator==(const RpcDataPlayerReadyResponse&) const = default;
};

/// One timed action inside a report.
struct RpcDataPlayerUpdateAction {
  float occurred_time = 0;  // 0: sender's real time since start-up (s) when recorded
  uint8_t type = 0;         // 1: 0 jump, 1 punch left, 2 punch right, 3 hex tile fell, 255 server
  uint8_t server_type = 0;  // 2: 1 car, 2 ball, 3 timer, 4 finished one, 5 finished two; else 0
  bool bool_property = false;  // 3: argument, meaning per kind
  RpcText string_property;     // 4: argument, meaning per kind
  int32_t int_property = 0;    // 5: argument, meaning per kind
  float float_property = 0;    // 6: argument, meaning per kind
  RpcText other_properties;    // 7: filled by no sender; travels as nil

  bool operator==(const RpcDataPlayerUpdateAction&) const = default;
};

/// The periodic report of one player.
struct RpcDataPlayerUpdate {
  float lapsed_time = 0;         // 0: sender's real time (s) of its previous report; 0 at first
  uint8_t stage = 0;             // 1: stage the sender is in (1 or 2; 0 before any)
  int32_t rank_stage_1 = 0;      // 2: finishing rank in stage one, 0 = none yet
  int32_t rank_stage_2 = 0;      // 3: finishing rank in stage two, 0 = none yet
  int32_t position_x_fixed = 0;  // 4: floor of the centre of mass x (whole units)
  int32_t position_y_fixed = 0;  // 5: floor of the centre of mass y
  int32_t position_z_fixed = 0;  // 6: floor of the centre of mass z
  zp::Vector3 position;          // 7: world position of the figure (m)
  zp::Vector3 forward;           // 8: direction the sender faces
  std::optional<std::vector<RpcDataPlayerUpdateAction>> actions;  // 9: oldest first

  bool operator==(const RpcDataPlayerUpdate&) const = default;
};

/// Reports by user id, kept in insertion order: the master's broadcast queue, and the order in
/// which entries travel and are applied. Keys are unique.
class RpcDataPlayersMap {
 public:
  using Reports = std::vector<RpcDataPlayerUpdate>;
  using Entry = std::pair<std::string, Reports>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  /// The reports of `user_id`; adds an empty entry at the end when there is none.
  Reports& operator[](std::string_view user_id);
  /// The reports of `user_id`, or nullptr when it has no entry.
  Reports* Find(std::string_view user_id);
  const Reports* Find(std::string_view user_id) const;
  bool Contains(std::string_view user_id) const { return Find(user_id) != nullptr; }
  /// Adds an entry at the end; false (and nothing changes) when the key is already there.
  bool Insert(std::string user_id, Reports reports);
  /// Removes the entry of `user_id`, keeping the order of the others; false when absent.
  bool Erase(std::string_view user_id);
  /// Number of entries (distinct user ids).
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  void reserve(size_t n) { entries_.reserve(n); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool operator==(const RpcDataPlayersMap&) const = default;

 private:
  friend struct RpcDataPlayersMapBuilder;  // the decoder appends keys it has checked itself
  std::vector<Entry> entries_;
};

/// The master client's broadcast of everybody's reports.
struct RpcDataPlayersUpdate {
  std::optional<RpcDataPlayersMap> datas;  // 0: user id -> reports since the previous broadcast

  bool operator==(const RpcDataPlayersUpdate&) const = default;
};
