#pragma once
// Reading back the events files (--events, one JSON object a line) of the zp processes a test
// ran: the events of a name, the first one that matches, waiting for one, and the ranks every file
// holds, checked for agreement on the way. A line still being written (torn) is passed over.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace zp::testing {

/// Every whole line of the file, in order; a missing file has none.
inline std::vector<nlohmann::json> ReadEvents(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
    if (e.is_object()) out.push_back(std::move(e));
  }
  return out;
}

/// The events of that name written at or after `since` (Unix seconds, their "wall").
inline std::vector<nlohmann::json> Named(const std::vector<nlohmann::json>& events,
                                         const std::string& name, double since = 0) {
  std::vector<nlohmann::json> out;
  for (const nlohmann::json& e : events)
    if (e.value("event", "") == name && e.value("wall", 0.0) >= since) out.push_back(e);
  return out;
}
inline std::vector<nlohmann::json> Named(const std::filesystem::path& file, const std::string& name,
                                         double since = 0) {
  return Named(ReadEvents(file), name, since);
}

/// The first event of that name at or after `since` for which `match` holds, or null.
inline nlohmann::json First(const std::filesystem::path& file, const std::string& name,
                            double since = 0,
                            const std::function<bool(const nlohmann::json&)>& match = nullptr) {
  for (const nlohmann::json& e : Named(file, name, since))
    if (!match || match(e)) return e;
  return nullptr;
}

/// The user of the file's first "spawned" event (the process's own identity), or "".
inline std::string UserOf(const std::vector<nlohmann::json>& events) {
  auto spawned = Named(events, "spawned");
  return spawned.empty() ? "" : spawned.front().value("user", "");
}
inline std::string UserOf(const std::filesystem::path& file) {
  return UserOf(ReadEvents(file));
}

/// Now by the system clock, in the events' "wall" seconds.
inline double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// Polls `done` every 100 ms for at most `seconds`.
inline bool WaitUntil(double seconds, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

/// 1 .. n.
inline std::set<int> OneTo(int n) {
  std::set<int> out;
  for (int i = 1; i <= n; ++i) out.insert(i);
  return out;
}

/// Per stage, user -> rank from the "finished" events of several files (since a moment), and who
/// qualified in stage one; two files that give one user different ranks are a disagreement.
struct Ranks {
  std::map<std::string, int> stage[3];
  std::set<std::string> qualified;
  std::vector<std::string> disagreements;

  void Add(const std::vector<nlohmann::json>& events, const std::string& label, double since = 0) {
    for (const nlohmann::json& e : Named(events, "finished", since)) {
      const int s = e.value("stage", 0);
      if (s != 1 && s != 2) continue;
      const std::string user = e.value("user", "");
      const int rank = e.value("rank", 0);
      auto [it, fresh] = stage[s].emplace(user, rank);
      if (!fresh && it->second != rank)
        disagreements.push_back(label + ": stage " + std::to_string(s) + " " + user + " " +
                                std::to_string(rank) + " vs " + std::to_string(it->second));
      if (s == 1 && e.value("qualified", false)) qualified.insert(user);
    }
  }
  void Add(const std::filesystem::path& file, double since = 0) {
    Add(ReadEvents(file), file.filename().string(), since);
  }
  /// The ranks given in stage `s`.
  std::set<int> Values(int s) const {
    std::set<int> out;
    for (const auto& [user, rank] : stage[s]) out.insert(rank);
    return out;
  }
};

}  // namespace zp::testing
