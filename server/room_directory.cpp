/*
 * Keeps each region's listings in memory under two keys: by_name holds the listings, and joinable
 * maps creation order to the names a random join may pick. Upsert and Remove change both together
 * with the running player total, so lookups need no recount.
 */
#include "server/room_directory.h"

namespace zp::server {

void InMemoryRoomDirectory::Upsert(const RoomListing& listing) {
  Region& r = regions_[listing.region];
  auto it = r.by_name.find(listing.name);
  if (it != r.by_name.end()) {
    // The old listing's share is taken out, by its own created_seq, before it is overwritten. A
    // room going from 3 to 4 players adds 1 to the total, and one that became full or closed stays
    // out of joinable.
    r.joinable.erase(it->second.created_seq);
    r.players -= static_cast<size_t>(it->second.players);
  }
  r.by_name[listing.name] = listing;
  r.players += static_cast<size_t>(listing.players);
  if (listing.Joinable()) r.joinable[listing.created_seq] = listing.name;
}

void InMemoryRoomDirectory::Remove(const std::string& region, const std::string& name) {
  auto rit = regions_.find(region);
  if (rit == regions_.end()) return;
  Region& r = rit->second;
  auto it = r.by_name.find(name);
  if (it == r.by_name.end()) return;
  r.joinable.erase(it->second.created_seq);
  r.players -= static_cast<size_t>(it->second.players);
  r.by_name.erase(it);
}

std::optional<RoomListing> InMemoryRoomDirectory::FindRandom(const std::string& region,
                                                             const std::string& app_id,
                                                             const std::string& game_version,
                                                             int expected_max_players) {
  auto rit = regions_.find(region);
  if (rit == regions_.end()) return std::nullopt;
  // Ascending created_seq makes the first match the oldest room. The result is a copy and holds no
  // place in the room.
  for (const auto& [seq, name] : rit->second.joinable) {
    const RoomListing& l = rit->second.by_name.at(name);
    if (l.app_id != app_id || l.game_version != game_version) continue;
    if (expected_max_players != 0 && l.max_players != expected_max_players) continue;
    return l;
  }
  return std::nullopt;
}

size_t InMemoryRoomDirectory::Count(const std::string& region) const {
  // find, unlike operator[], adds no entry for an unknown region.
  auto it = regions_.find(region);
  return it == regions_.end() ? 0 : it->second.by_name.size();
}

size_t InMemoryRoomDirectory::Players(const std::string& region) const {
  auto it = regions_.find(region);
  return it == regions_.end() ? 0 : it->second.players;
}

}  // namespace zp::server
