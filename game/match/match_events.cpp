/*
 * Keeps one output file for the whole process and appends a JSON line to it for each event. Open
 * closes a file that is still open first, and a statics reset closes it too.
 */
#include "game/match/match_events.h"

#include <chrono>
#include <cstdio>

#include "engine/core/statics.h"
#include "engine/core/time.h"

namespace {
std::FILE* g_file = nullptr;
}

ZP_ON_STATICS_RESET(MatchEvents) {
  MatchEvents::Close();
}

bool MatchEvents::Open(const std::string& path) {
  Close();
  g_file = std::fopen(path.c_str(), "w");
  return g_file != nullptr;
}

void MatchEvents::Close() {
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
}

bool MatchEvents::IsOpen() {
  return g_file != nullptr;
}

void MatchEvents::Emit(const std::string& event, zp::Json fields) {
  if (!g_file) return;
  zp::Json line = zp::Json::object();
  line["t"] = zp::Time::RealtimeSinceStartup();
  line["wall"] =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The caller's fields are copied in after t, wall and event, so a field with one of those names
  // replaces the value set here.
  line["event"] = event;
  if (fields.is_object())
    for (auto& [k, v] : fields.items()) line[k] = v;
  // Outside text (names) may hold anything: replace invalid UTF-8 instead of throwing.
  std::string text = line.dump(-1, ' ', false, zp::Json::error_handler_t::replace);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), g_file);
  std::fflush(g_file);
}
