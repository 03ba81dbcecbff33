#pragma once
// What this client saw of the match's outcome, for the results table a headless run prints: each
// player's name, model, stage-one rank and race time (from this client's race start to the moment
// it executed the finish; "DNF" for a racer ranked when stage two began), and stage-two rank.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MatchResultRow {
  std::string user;
  std::string name;
  std::string model;
  int32_t rank_stage_1 = 0;
  bool qualified = false;
  /// Crossed the finish (false: ranked by how far it got when stage two began; shown "DNF").
  bool finished = false;
  float stage_one_seconds = -1;  ///< -1: not finished, or not seen finishing here
  int32_t rank_stage_2 = 0;
};

struct MatchResults {
  /// A finish executed here (stage 1 or 2).
  static void OnFinish(int32_t stage, const std::string& user, int32_t rank, bool qualified);
  /// The rows, stage-two players by their stage-two rank first, then the others by stage-one rank.
  static std::vector<MatchResultRow> Rows();
  /// The table as text, one line per row under a header.
  static std::string Table();
  static void Clear();

  static std::map<std::string, MatchResultRow> _rows;
};
