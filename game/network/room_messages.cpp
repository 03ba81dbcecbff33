/*
 * Keyed access to the reports map, which is a plain vector of pairs searched from the front.
 * Lookups cost time in proportion to the number of entries, and the functions that add an entry
 * search first, which keeps keys unique.
 */
#include "game/network/room_messages.h"

#include <algorithm>

namespace {

template <class Entries>
auto FindEntry(Entries& entries, std::string_view user_id) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& e) { return e.first == user_id; });
}

}  // namespace

RpcDataPlayersMap::Reports& RpcDataPlayersMap::operator[](std::string_view user_id) {
  auto it = FindEntry(entries_, user_id);
  if (it != entries_.end()) return it->second;
  // Appending may reallocate the vector, so references and pointers to reports obtained earlier
  // must not be kept across this call.
  entries_.emplace_back(std::string(user_id), Reports{});
  return entries_.back().second;
}

RpcDataPlayersMap::Reports* RpcDataPlayersMap::Find(std::string_view user_id) {
  auto it = FindEntry(entries_, user_id);
  return it == entries_.end() ? nullptr : &it->second;
}

const RpcDataPlayersMap::Reports* RpcDataPlayersMap::Find(std::string_view user_id) const {
  auto it = FindEntry(entries_, user_id);
  return it == entries_.end() ? nullptr : &it->second;
}

bool RpcDataPlayersMap::Insert(std::string user_id, Reports reports) {
  if (Contains(user_id)) return false;
  entries_.emplace_back(std::move(user_id), std::move(reports));
  return true;
}

bool RpcDataPlayersMap::Erase(std::string_view user_id) {
  auto it = FindEntry(entries_, user_id);
  if (it == entries_.end()) return false;
  // Later entries shift down one place, so pointers to them stop matching their user.
  entries_.erase(it);
  return true;
}
