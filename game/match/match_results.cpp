/*
 * Collects one row per user id as finishes are executed on this client and turns the rows into a
 * sorted text table. OnFinish may be called twice for a player, once per stage, and fills
 * different columns of the same row. Race times depend on the start time StageLogic holds at that
 * moment.
 */
#include "game/match/match_results.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/match/stage_logic.h"
#include "game/players/players_manager.h"
#include "game/services/zp_player_data.h"

std::map<std::string, MatchResultRow> MatchResults::_rows;

namespace {

// Across the finish as this client sees the player (a remote one where it last reported).
bool AtFinish(PlayerBase& p) {
  // Height counts as well as z, so a figure passing below the finish is not across it.
  auto* remote = dynamic_cast<RemotePlayer*>(&p);
  const zp::Vector3 at = remote ? remote->RemotePosition : p.RealPosition();
  return at.y >= StageLogic::StageOneEndPosition.y && at.z >= StageLogic::StageOneEndPosition.z;
}

}  // namespace

ZP_ON_STATICS_RESET(MatchResults) {
  MatchResults::Clear();
}

void MatchResults::Clear() {
  _rows.clear();
}

void MatchResults::OnFinish(int32_t stage, const std::string& user, int32_t rank, bool qualified) {
  MatchResultRow& row = _rows[user];
  row.user = user;
  PlayerBase* p = nullptr;
  if (user == ZPPlayerData::Identify())
    p = PlayersManager::LocalPlayer();
  else
    p = PlayersManager::RemotePlayers.Find(user);
  // For a player no longer known here, the row keeps the name and model from an earlier finish, or
  // stays blank.
  if (p) {
    row.name = p->NickName;
    row.model = p->ModelName;
  }
  if (stage == 1) {
    row.rank_stage_1 = rank;
    row.qualified = qualified;
    // Once stage two runs the master ranks those still racing, furthest along first: they keep
    // that rank but did not finish. A finish across the line just then still counts.
    row.finished = qualified || !StageLogic::StageStartSeen(2) || (p && AtFinish(*p));
    row.stage_one_seconds = -1;
    if (StageLogic::StageOneStarted && row.finished)
      row.stage_one_seconds =
          static_cast<float>(zp::Time::RealtimeSinceStartup()) - StageLogic::StageOneStartedTime;
  } else {
    row.rank_stage_2 = rank;
  }
}

std::vector<MatchResultRow> MatchResults::Rows() {
  std::vector<MatchResultRow> rows;
  for (const auto& [user, row] : _rows) rows.push_back(row);
  std::sort(rows.begin(), rows.end(), [](const MatchResultRow& a, const MatchResultRow& b) {
    // Rank 0 means unranked. A row ranked 2 in stage two and 9 in stage one comes before a row
    // that only has stage-one rank 1.
    const bool a2 = a.rank_stage_2 > 0, b2 = b.rank_stage_2 > 0;
    if (a2 != b2) return a2;
    if (a2) return a.rank_stage_2 < b.rank_stage_2;
    return a.rank_stage_1 < b.rank_stage_1;
  });
  return rows;
}

std::string MatchResults::Table() {
  char line[160];
  std::snprintf(line, sizeof line, "%4s  %-18s %-12s %6s %9s %6s\n", "rank", "name", "model",
                "race", "race_time", "final");
  std::string out = line;
  int place = 0;
  for (const MatchResultRow& r : Rows()) {
    ++place;
    char time[32] = "-";
    // Tested before the time, because such a row has -1 seconds and would otherwise show the plain
    // dash of an untimed finish.
    if (r.rank_stage_1 > 0 && !r.finished)
      std::snprintf(time, sizeof time, "DNF");
    else if (r.stage_one_seconds >= 0)
      std::snprintf(time, sizeof time, "%.1f", r.stage_one_seconds);
    const std::string fin = r.rank_stage_2 > 0 ? std::to_string(r.rank_stage_2) : "-";
    // The widths in the format only pad, so long names and models are cut to keep the columns
    // aligned.
    std::snprintf(line, sizeof line, "%4d  %-18s %-12s %6d %9s %6s\n", place,
                  r.name.substr(0, 18).c_str(), r.model.substr(0, 12).c_str(), r.rank_stage_1, time,
                  fin.c_str());
    out += line;
  }
  return out;
}
