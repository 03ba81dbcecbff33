/*
 * Holds one room's members, master, flags and buffered calls, and turns changes to them into
 * frames sent through the Links the caller passes in. members_ is the source of truth; Reindex
 * rebuilds the flat sessions_ and actors_ from it after a join or leave, and broadcasts and
 * lookups read those. CacheTakes charges a buffered call before it is sent and stored, and Uncache
 * gives the bytes back, which keeps cached_bytes_ and the server-wide total in step with cache_.
 * Nothing here locks, so calls on rooms sharing that total must not overlap.
 */
#include "server/room.h"

namespace zp::server {

using net::ErrorCode;

// options_ keeps the requested max_players, even 0, while max_players_ holds the limit that joins
// and listings go by.
Room::Room(std::string region, std::string name, std::string app_id, std::string game_version,
           const net::RoomOptions& options, uint64_t created_seq, CacheLimits cache)
    : region_(std::move(region)),
      name_(std::move(name)),
      app_id_(std::move(app_id)),
      game_version_(std::move(game_version)),
      options_(options),
      max_players_(options.max_players == 0 ? kServerMaxPlayers : options.max_players),
      created_seq_(created_seq),
      cache_limits_(cache) {
  // Members are removed at once and an empty room goes at once, whatever was asked.
  options_.player_ttl_ms = 0;
  options_.empty_room_ttl_ms = 0;
}

Room::~Room() {
  // A room destroyed with calls still cached returns their bytes to the shared total; after the
  // last Leave the count is already 0.
  Uncache(cached_bytes_);
}

// Charges the bytes as soon as every limit passes, so a true answer obliges the caller to store
// the call. A refusal changes no counter. Filling a limit exactly is allowed: with max_bytes
// 1048576 and 1048000 held, 576 more bytes fit and 577 do not.
bool Room::CacheTakes(size_t bytes) {
  const CacheLimits& l = cache_limits_;
  if (cache_.size() >= l.max_calls) {
    cache_refusal_ = "the room keeps at most " + std::to_string(l.max_calls) + " buffered calls";
    return false;
  }
  if (cached_bytes_ + bytes > l.max_bytes) {
    cache_refusal_ = "the room's buffered calls hold " + std::to_string(cached_bytes_) +
                     " bytes, at most " + std::to_string(l.max_bytes);
    return false;
  }
  if (l.shared_bytes && l.max_shared_bytes && *l.shared_bytes + bytes > l.max_shared_bytes) {
    cache_refusal_ = "the server's buffered calls hold " + std::to_string(*l.shared_bytes) +
                     " bytes, at most " + std::to_string(l.max_shared_bytes);
    return false;
  }
  cached_bytes_ += bytes;
  if (l.shared_bytes) *l.shared_bytes += bytes;
  return true;
}

// Takes only bytes charged earlier: the counters are unsigned and would wrap below zero.
void Room::Uncache(size_t bytes) {
  cached_bytes_ -= bytes;
  if (cache_limits_.shared_bytes) *cache_limits_.shared_bytes -= bytes;
}

// The pointer leads into members_ and dies with that member's erase, so Leave copies the actor
// number first.
const Room::Member* Room::FindSession(SessionId session) const {
  for (size_t i = 0; i < sessions_.size(); ++i)
    if (sessions_[i] == session) return &members_.at(actors_[i]);
  return nullptr;
}

// Must follow each insert into or erase from members_. The same index in both vectors means the
// same member.
void Room::Reindex() {
  sessions_.clear();
  actors_.clear();
  for (const auto& [actor, m] : members_) {
    sessions_.push_back(m.session);
    actors_.push_back(actor);
  }
}

RoomListing Room::Listing() const {
  RoomListing l;
  l.region = region_;
  l.name = name_;
  l.app_id = app_id_;
  l.game_version = game_version_;
  l.open = options_.open;
  l.visible = options_.visible;
  l.players = PlayerCount();
  l.max_players = max_players_;
  l.created_seq = created_seq_;
  return l;
}

net::MemberInfo Room::Info(const Member& m) const {
  return {m.actor, options_.publish_user_ids ? m.user_id : std::string(), m.nickname};
}

// The order decides the answer: a full room says kRoomFull even to a user already inside.
ErrorCode Room::CanJoin(const std::string& user_id, bool by_random) const {
  if (state_ == State::kRemoved) return ErrorCode::kRoomClosed;
  if (by_random && (!options_.open || !options_.visible)) return ErrorCode::kRoomClosed;
  if (PlayerCount() >= max_players_) return ErrorCode::kRoomFull;
  for (const auto& [actor, m] : members_)
    if (m.user_id == user_id) return ErrorCode::kUserAlreadyInRoom;
  return ErrorCode::kOk;
}

int32_t Room::Join(SessionId session, const std::string& user_id, const std::string& nickname,
                   Links& links) {
  // Numbers only go up, so a cached call left by a departed actor is not taken for a later
  // member's.
  int32_t actor = next_actor_++;
  Member m{actor, session, user_id, nickname};
  // Added before the frames are built: the joiner finds itself in the RoomJoined list, and
  // PlayerEntered has to skip its session.
  members_[actor] = m;
  Reindex();
  if (state_ == State::kCreated) {
    state_ = State::kActive;
    master_actor_ = actor;
    master_session_ = session;
  }
  net::RoomJoined joined;
  joined.name = name_;
  joined.actor = actor;
  joined.master_actor = master_actor_;
  joined.options = options_;
  joined.options.max_players = static_cast<uint8_t>(max_players_ > 255 ? 255 : max_players_);
  for (const auto& [a, member] : members_) joined.members.push_back(Info(member));
  links.Send(session, net::EncodeFrame(joined));
  // The cache goes right after the room and before any live call: the channel is ordered.
  for (const auto& c : cache_) links.Send(session, c.frame);
  SendToAll(net::EncodeFrame(net::PlayerEntered{Info(m)}), links, session);
  return actor;
}

void Room::Leave(SessionId session, Links& links) {
  const Member* m = FindSession(session);
  if (!m || state_ != State::kActive) return;
  int32_t actor = m->actor;
  // Erased and reindexed before any send, so the leaver is not among the recipients below.
  members_.erase(actor);
  Reindex();
  if (options_.cleanup_cache_on_leave) {
    std::erase_if(cache_, [this, actor](const CachedCall& c) {
      if (c.sender_actor != actor) return false;
      Uncache(c.frame.size());
      return true;
    });
  }
  // Nobody is left to tell. Calls of earlier leavers may still be cached when cleanup is off, so
  // the rest is dropped and uncharged here.
  if (members_.empty()) {
    state_ = State::kRemoved;
    master_actor_ = 0;
    master_session_ = 0;
    cache_.clear();
    Uncache(cached_bytes_);
    return;
  }
  SendToAll(net::EncodeFrame(net::PlayerLeft{actor}), links);
  if (actor == master_actor_) {
    // The map is ordered by actor: when 1 leaves 2 and 5 behind, 2 takes over. Both master fields
    // change together because Relay uses the session alone.
    master_actor_ = members_.begin()->first;
    master_session_ = members_.begin()->second.session;
    SendToAll(net::EncodeFrame(net::MasterChanged{master_actor_}), links);
  }
}

ErrorCode Room::SetFlags(SessionId session, const net::SetRoomFlags& flags, Links& links) {
  const Member* m = FindSession(session);
  if (!m || state_ != State::kActive) return ErrorCode::kNotAllowedInState;
  if (m->actor != master_actor_) return ErrorCode::kNotMasterClient;
  if (flags.set_open) options_.open = flags.open;
  if (flags.set_visible) options_.visible = flags.visible;
  // Sends both flags as they now stand, to the master too.
  SendToAll(net::EncodeFrame(net::RoomFlags{options_.open, options_.visible}), links);
  return ErrorCode::kOk;
}

SessionId Room::SessionOf(int32_t actor) const {
  for (size_t i = 0; i < actors_.size(); ++i)
    if (actors_[i] == actor) return sessions_[i];
  return 0;
}

ErrorCode Room::Relay(SessionId session, int32_t sender, const CallView& call, Links& links) {
  // This runs for every call: the sender's actor comes with it, and a call to the master goes
  // to its session without a search through the members.
  if (!sender || state_ != State::kActive) return ErrorCode::kNotAllowedInState;
  using net::CallTarget;
  // Checked before the cache and the switch, so the kPlayer case below always has a session to
  // send to.
  if (call.target == CallTarget::kPlayer && !SessionOf(call.target_actor))
    return ErrorCode::kUnknownTarget;
  std::vector<uint8_t> frame = RelayFrame(call, sender);
  // Refused before anything is sent; otherwise present members would have a call that later
  // joiners never get.
  if (call.target == CallTarget::kOthersBuffered && !CacheTakes(frame.size()))
    return ErrorCode::kCacheFull;
  switch (call.target) {
    case CallTarget::kAll:  // the sender ran it already
    case CallTarget::kOthers:
      SendToAll(frame, links, session);
      break;
    case CallTarget::kOthersBuffered:
      SendToAll(frame, links, session);
      cache_.push_back({sender, frame});
      break;
    case CallTarget::kAllViaServer:
      SendToAll(frame, links);
      break;
    case CallTarget::kMasterClient:
      links.Send(master_session_, frame);
      break;
    case CallTarget::kPlayer:
      links.Send(SessionOf(call.target_actor), frame);
      break;
  }
  return ErrorCode::kOk;
}

// With the default except of 0 no member is left out. recipients_ is reused to spare an allocation
// per broadcast.
void Room::SendToAll(const std::vector<uint8_t>& frame, Links& links, SessionId except) {
  recipients_.clear();
  for (SessionId id : sessions_)
    if (id != except) recipients_.push_back(id);
  links.SendMany(recipients_, frame);
}

}  // namespace zp::server
