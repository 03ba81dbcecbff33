#include "server/redis_directory.h"

#include <hiredis/hiredis.h>
#include <sys/random.h>

#include <charconv>
#include <random>

namespace zp::server {

namespace {

// Adds or replaces a room of this server. KEYS: room, open set, stats, owned set, sequence, held
// set. ARGV: server, region, name, app, version, open, visible, players, max, arrivals (clients
// who joined with this change after a random join held a place for them: their places are
// taken). A room of that name held by another server is left alone (0). A room whose free places
// are all held for clients on their way waits in the held set, scored by when its holds lapse,
// instead of the open set (so that a random join does not walk past it).
const char* kUpsert = R"lua(
local owner = redis.call('HGET', KEYS[1], 'server')
if owner and owner ~= ARGV[1] then return 0 end
local old = redis.call('HGET', KEYS[1], 'players')
if not old then
  redis.call('HINCRBY', KEYS[3], 'rooms', 1)
  old = 0
end
local seq = redis.call('HGET', KEYS[1], 'seq')
if not seq then seq = redis.call('INCR', KEYS[5]) end
redis.call('HINCRBY', KEYS[3], 'players', tonumber(ARGV[8]) - tonumber(old))
redis.call('HSET', KEYS[1], 'region', ARGV[2], 'name', ARGV[3], 'server', ARGV[1], 'app', ARGV[4],
           'ver', ARGV[5], 'open', ARGV[6], 'visible', ARGV[7], 'players', ARGV[8],
           'max', ARGV[9], 'seq', seq)
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local held_until = tonumber(redis.call('HGET', KEYS[1], 'held_until') or '0')
local held = tonumber(redis.call('HGET', KEYS[1], 'held') or '0') - tonumber(ARGV[10])
if held_until < now then held = 0 end
held = math.max(0, held)
redis.call('HSET', KEYS[1], 'held', held)
redis.call('SADD', KEYS[4], KEYS[1])
local players, max = tonumber(ARGV[8]), tonumber(ARGV[9])
if ARGV[6] == '1' and ARGV[7] == '1' and players < max then
  if players + held < max then
    redis.call('ZADD', KEYS[2], seq, ARGV[3])
    redis.call('ZREM', KEYS[6], ARGV[3])
  else
    redis.call('ZREM', KEYS[2], ARGV[3])
    redis.call('ZADD', KEYS[6], held_until, ARGV[3])
  end
else
  redis.call('ZREM', KEYS[2], ARGV[3])
  redis.call('ZREM', KEYS[6], ARGV[3])
end
return 1
)lua";

// Removes a room of this server. KEYS: room, open set, stats, owned set, held set. ARGV: server,
// name.
const char* kRemove = R"lua(
local r = redis.call('HMGET', KEYS[1], 'server', 'players')
if r[1] ~= ARGV[1] then return 0 end
redis.call('ZREM', KEYS[2], ARGV[2])
redis.call('ZREM', KEYS[5], ARGV[2])
redis.call('HINCRBY', KEYS[3], 'rooms', -1)
redis.call('HINCRBY', KEYS[3], 'players', -tonumber(r[2]))
redis.call('DEL', KEYS[1])
redis.call('SREM', KEYS[4], KEYS[1])
return 1
)lua";

// Takes a room name for this server: free, or held by a server that is gone. A free name is
// refused (2) once the region holds max rooms (0: no limit). KEYS: room, open set, stats, owned
// set, sequence. ARGV: prefix, server, region, name, max rooms.
const char* kClaim = R"lua(
local r = redis.call('HMGET', KEYS[1], 'server', 'players')
if r[1] then
  if r[1] == ARGV[2] or redis.call('EXISTS', ARGV[1] .. 'alive:' .. r[1]) == 1 then return 0 end
  redis.call('ZREM', KEYS[2], ARGV[4])
  redis.call('HINCRBY', KEYS[3], 'players', -tonumber(r[2]))
  redis.call('SREM', ARGV[1] .. 'owned:' .. r[1], KEYS[1])
  redis.call('DEL', KEYS[1])
else
  local max = tonumber(ARGV[5])
  if max > 0 and tonumber(redis.call('HGET', KEYS[3], 'rooms') or '0') >= max then return 2 end
  redis.call('HINCRBY', KEYS[3], 'rooms', 1)
end
local seq = redis.call('INCR', KEYS[5])
redis.call('HSET', KEYS[1], 'region', ARGV[3], 'name', ARGV[4], 'server', ARGV[2], 'app', '',
           'ver', '', 'open', '0', 'visible', '0', 'players', 0, 'max', 0, 'seq', seq,
           'held', 0, 'held_until', 0)
redis.call('SADD', KEYS[4], KEYS[1])
return 1
)lua";

// The oldest joinable room of the region for the game, on a living server. Every pick holds a
// place in its room for the client it answers, for a few seconds (ARGV hold_ms) or until the
// client joins (the room's server then takes it, see kUpsert): until the room's server lists
// the join, neither another server nor the room's own sends more clients than fit. A room whose
// free places are all held leaves the open set for the held set until its holds lapse (taken
// back here) or its server lists the arrivals. The open set is read a few names at a time, the
// oldest first, and each server's registration once. KEYS: open set, held set. ARGV: prefix,
// region, app, version, size (0 any), hold_ms. Returns name, server, address, players, max, seq.
const char* kFind = R"lua(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local function room_key(name) return ARGV[1] .. 'room:' .. ARGV[2] .. ':' .. name end
for _, name in ipairs(redis.call('ZRANGEBYSCORE', KEYS[2], '-inf', '(' .. now)) do
  redis.call('ZREM', KEYS[2], name)
  local key = room_key(name)
  local r = redis.call('HMGET', key, 'open', 'visible', 'players', 'max', 'seq')
  if r[1] == '1' and r[2] == '1' and tonumber(r[3]) < tonumber(r[4]) then
    redis.call('HSET', key, 'held', 0)
    redis.call('ZADD', KEYS[1], r[5], name)
  end
end
local addresses = {}
local first = 0
while true do
  local names = redis.call('ZRANGE', KEYS[1], first, first + 15)
  if #names == 0 then return false end
  local kept = 0
  for _, name in ipairs(names) do
    local key = room_key(name)
    local r = redis.call('HMGET', key, 'server', 'app', 'ver', 'open', 'visible', 'players', 'max',
                         'seq', 'held', 'held_until')
    if not r[1] then
      redis.call('ZREM', KEYS[1], name)
    else
      local address = addresses[r[1]]
      if address == nil then
        address = redis.call('GET', ARGV[1] .. 'alive:' .. r[1])
        addresses[r[1]] = address
      end
      local players, max = tonumber(r[6]), tonumber(r[7])
      local held = tonumber(r[9] or '0')
      local held_until = tonumber(r[10] or '0')
      if held_until < now then held = 0 end
      if r[4] ~= '1' or r[5] ~= '1' or players >= max then
        redis.call('ZREM', KEYS[1], name)
      elseif players + held >= max then
        redis.call('ZREM', KEYS[1], name)
        redis.call('ZADD', KEYS[2], held_until, name)
      elseif address and r[2] == ARGV[3] and r[3] == ARGV[4] and
             (ARGV[5] == '0' or r[7] == ARGV[5]) then
        held = held + 1
        held_until = now + tonumber(ARGV[6])
        redis.call('HSET', key, 'held', held, 'held_until', held_until)
        if players + held >= max then
          redis.call('ZREM', KEYS[1], name)
          redis.call('ZADD', KEYS[2], held_until, name)
        end
        return {name, r[1], address, tostring(players), r[7], r[8]}
      else
        kept = kept + 1
      end
    end
  end
  first = first + kept
end
)lua";

// Removes the rooms and registration of every server whose heartbeat has expired. ARGV: prefix.
const char* kSweep = R"lua(
local removed = 0
for _, id in ipairs(redis.call('SMEMBERS', ARGV[1] .. 'servers')) do
  if redis.call('EXISTS', ARGV[1] .. 'alive:' .. id) == 0 then
    local owned = ARGV[1] .. 'owned:' .. id
    for _, key in ipairs(redis.call('SMEMBERS', owned)) do
      local r = redis.call('HMGET', key, 'server', 'region', 'name', 'players')
      if r[1] == id then
        redis.call('ZREM', ARGV[1] .. 'open:' .. r[2], r[3])
        redis.call('ZREM', ARGV[1] .. 'held:' .. r[2], r[3])
        redis.call('HINCRBY', ARGV[1] .. 'stats:' .. r[2], 'rooms', -1)
        redis.call('HINCRBY', ARGV[1] .. 'stats:' .. r[2], 'players', -tonumber(r[4]))
        redis.call('DEL', key)
        removed = removed + 1
      end
    end
    redis.call('DEL', owned)
    redis.call('SREM', ARGV[1] .. 'servers', id)
  end
end
return removed
)lua";

std::string RandomId() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
    v = std::mt19937_64(std::random_device{}())();
  return fmt::format("{:016x}", v);
}

template <class T>
bool ParseNumber(const std::string& text, T* out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string ReplyText(const redisReply* r) {
  if (!r) return "";
  if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) return {r->str, r->len};
  if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
  return "";
}

/// "host:udp:tcp" split from the right (the host may hold colons of its own).
bool ParseAddress(const std::string& text, std::string* host, uint16_t* udp, uint16_t* tcp) {
  auto second = text.rfind(':');
  if (second == std::string::npos || second == 0) return false;
  auto first = text.rfind(':', second - 1);
  if (first == std::string::npos) return false;
  *host = text.substr(0, first);
  return ParseNumber(text.substr(first + 1, second - first - 1), udp) &&
         ParseNumber(text.substr(second + 1), tcp) && !host->empty();
}

}  // namespace

bool ParseRedisUrl(const std::string& url, std::string* host, uint16_t* port) {
  const std::string scheme = "redis://";
  if (url.rfind(scheme, 0) != 0) return false;
  std::string rest = url.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  *port = 6379;
  if (rest.size() > 2 && rest.front() == '[') {  // [::1]:6379
    auto close = rest.find(']');
    if (close == std::string::npos) return false;
    *host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (rest.empty()) return !host->empty();
    if (rest.front() != ':') return false;
    return ParseNumber(rest.substr(1), port) && *port != 0;
  }
  auto colon = rest.rfind(':');
  *host = rest.substr(0, colon);
  if (host->empty() || host->find_first_of(":/@") != std::string::npos) return false;
  if (colon == std::string::npos) return true;
  return ParseNumber(rest.substr(colon + 1), port) && *port != 0;
}

void RedisRoomDirectory::ReplyDeleter::operator()(redisReply* r) const {
  freeReplyObject(r);
}

RedisRoomDirectory::RedisRoomDirectory(const Settings& settings, Logger& log)
    : settings_(settings), log_(log) {
  if (settings_.server_id.empty()) settings_.server_id = RandomId();
}

RedisRoomDirectory::~RedisRoomDirectory() {
  StopWorker(false);
  if (context_) redisFree(context_);
}

// ---- the worker ----

void RedisRoomDirectory::StartWorker(size_t max_questions) {
  if (worker_.joinable()) return;
  max_questions_ = max_questions;
  worker_ = std::thread([this] { Work(); });
}

void RedisRoomDirectory::StopWorker(bool drain) {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    if (!drain) {
      jobs_.clear();
      queued_changes_.clear();
      questions_ = 0;
    }
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

size_t RedisRoomDirectory::Queued() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

bool RedisRoomDirectory::Post(std::function<void()> job, bool question, bool first) {
  {
    std::lock_guard lock(mu_);
    if (question && questions_ >= max_questions_) return false;
    Job j;
    j.question = question;
    j.run = std::move(job);
    if (first) {
      jobs_.push_front(std::move(j));
    } else {
      jobs_.push_back(std::move(j));
    }
    questions_ += question;
  }
  wake_.notify_one();
  return true;
}

void RedisRoomDirectory::Answer(std::function<void()> answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

void RedisRoomDirectory::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to do
      if (!jobs_.front().key.empty()) {
        auto it = queued_changes_.find(jobs_.front().key);
        if (it != queued_changes_.end() && it->second == jobs_.begin()) queued_changes_.erase(it);
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
      questions_ -= job.question;
    }
    if (job.key.empty()) {
      job.run();
    } else if (job.remove) {
      DoRemove(job.listing.region, job.listing.name);
    } else {
      DoUpsert(job.listing);
    }
  }
}

std::unique_ptr<RedisRoomDirectory> RedisRoomDirectory::Connect(const Settings& settings,
                                                                Logger& log, std::string* error) {
  std::unique_ptr<RedisRoomDirectory> d(new RedisRoomDirectory(settings, log));
  if (!d->Reconnect(error)) return nullptr;
  if (!d->Heartbeat()) {
    *error = "cannot register with Redis at " + settings.host + ":" + std::to_string(settings.port);
    return nullptr;
  }
  d->Sweep();
  log.Info("room directory in Redis at {}:{}, server id {}, clients sent here reach {}",
           settings.host, settings.port, d->settings_.server_id, d->Address());
  return d;
}

TimePoint RedisRoomDirectory::Now() const {
  return settings_.clock ? settings_.clock->Now() : SteadyClock::Get().Now();
}

bool RedisRoomDirectory::Reconnect(std::string* error) {
  if (context_) redisFree(context_);
  timeval tv{settings_.timeout_ms / 1000, (settings_.timeout_ms % 1000) * 1000};
  context_ = redisConnectWithTimeout(settings_.host.c_str(), settings_.port, tv);
  if (!context_ || context_->err) {
    *error = "cannot reach Redis at " + settings_.host + ":" + std::to_string(settings_.port) +
             (context_ ? std::string(": ") + context_->errstr : std::string());
    if (context_) redisFree(context_);
    context_ = nullptr;
    return false;
  }
  redisSetTimeout(context_, tv);
  return true;
}

RedisRoomDirectory::Reply RedisRoomDirectory::Command(const std::vector<std::string>& args) const {
  if (!context_) {
    // Redis was lost: try again after a pause, so that each turn of the server's loop does not
    // wait out a connect time-out.
    if (Now() < retry_at_) return nullptr;
    std::string error;
    if (!const_cast<RedisRoomDirectory*>(this)->Reconnect(&error)) {
      retry_at_ = Now() + Millis(1000);
      if (Now() - last_error_log_ > std::chrono::seconds(10)) {
        last_error_log_ = Now();
        log_.Warn("room directory: {}", error);
      }
      return nullptr;
    }
    log_.Info("room directory: Redis at {}:{} reached again", settings_.host, settings_.port);
  }
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const auto& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  auto* raw = static_cast<redisReply*>(
      redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lengths.data()));
  if (!raw) {
    if (Now() - last_error_log_ > std::chrono::seconds(10)) {
      last_error_log_ = Now();
      log_.Warn("room directory: Redis failed: {}", context_->errstr);
    }
    redisFree(context_);
    context_ = nullptr;
    retry_at_ = Now() + Millis(1000);  // as after a failed connect
    return nullptr;
  }
  Reply reply(raw);
  if (reply->type == REDIS_REPLY_ERROR) {
    if (Now() - last_error_log_ > std::chrono::seconds(10)) {
      last_error_log_ = Now();
      log_.Warn("room directory: Redis refused {}: {}", args[0], std::string(raw->str, raw->len));
    }
    return nullptr;
  }
  return reply;
}

RedisRoomDirectory::Reply RedisRoomDirectory::Script(const char* script,
                                                     const std::vector<std::string>& keys,
                                                     const std::vector<std::string>& args) const {
  // EVAL with the text: Redis keeps the compiled script by its digest, so only the bytes repeat.
  std::vector<std::string> argv{"EVAL", script, std::to_string(keys.size())};
  argv.insert(argv.end(), keys.begin(), keys.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return Command(argv);
}

std::string RedisRoomDirectory::RoomKey(const std::string& region, const std::string& name) const {
  return settings_.prefix + "room:" + region + ":" + name;
}

std::string RedisRoomDirectory::Address() const {
  return settings_.advertise_host + ":" + std::to_string(settings_.udp_port) + ":" +
         std::to_string(settings_.tcp_port);
}

bool RedisRoomDirectory::Heartbeat() {
  const std::string& p = settings_.prefix;
  auto set = Command({"SET", p + "alive:" + settings_.server_id, Address(), "PX",
                      std::to_string(settings_.heartbeat_ttl_ms)});
  auto add = Command({"SADD", p + "servers", settings_.server_id});
  if (set && add && add->type == REDIS_REPLY_INTEGER && add->integer == 1 && !mine_.empty()) {
    // Registered anew: the other servers took this one for lost and swept its rooms (it was
    // stalled, or Redis was away or restarted). List them again.
    log_.Warn("room directory: this server was taken for lost; listing its {} rooms again",
              mine_.size());
    for (const auto& [key, listing] : mine_) DoUpsert(listing);
  }
  return set && add;
}

size_t RedisRoomDirectory::Sweep() {
  auto r = Script(kSweep, {}, {settings_.prefix});
  size_t removed = r && r->type == REDIS_REPLY_INTEGER ? static_cast<size_t>(r->integer) : 0;
  if (removed) log_.Info("room directory: {} rooms of lost servers removed", removed);
  return removed;
}

void RedisRoomDirectory::Tick() {
  if (!worker_.joinable()) return DoTick();
  std::vector<std::function<void()>> answers;
  bool queue_tick = false;
  TimePoint now = Now();
  {
    std::lock_guard lock(mu_);
    answers.swap(answers_);
    // The worker's own clock decides whether a heartbeat or a sweep is due.
    if (!tick_queued_ && now >= next_tick_post_) {
      tick_queued_ = queue_tick = true;
      next_tick_post_ = now + Millis(50);
    }
  }
  // The heartbeat goes before everything queued: a burst of joins must not make the other
  // servers take this one for lost.
  if (queue_tick)
    Post(
        [this] {
          DoTick();
          std::lock_guard lock(mu_);
          tick_queued_ = false;
        },
        false, true);
  for (auto& answer : answers) answer();
}

void RedisRoomDirectory::DoTick() {
  TimePoint now = Now();
  if (now >= next_heartbeat_) {
    next_heartbeat_ = now + Millis(settings_.heartbeat_ms);
    Heartbeat();
  }
  if (now >= next_sweep_) {
    next_sweep_ = now + Millis(settings_.sweep_ms);
    Sweep();
  }
}

void RedisRoomDirectory::Leave() {
  StopWorker(true);  // what is queued goes first
  const std::string& p = settings_.prefix;
  // Expiring the registration at once lets the sweep take whatever rooms are still listed.
  Command({"DEL", p + "alive:" + settings_.server_id});
  Sweep();
  mine_.clear();
}

void RedisRoomDirectory::Upsert(const RoomListing& l) {
  if (!worker_.joinable()) return DoUpsert(l);
  std::string key = RoomKey(l.region, l.name);
  {
    std::lock_guard lock(mu_);
    auto it = queued_changes_.find(key);
    if (it != queued_changes_.end() && !it->second->remove) {
      // Still waiting: the newer listing replaces it, the arrivals of both count.
      int arrivals = it->second->listing.arrivals + l.arrivals;
      it->second->listing = l;
      it->second->listing.arrivals = arrivals;
      return;
    }
    Job job;
    job.key = key;
    job.listing = l;
    jobs_.push_back(std::move(job));
    queued_changes_[key] = std::prev(jobs_.end());
  }
  wake_.notify_one();
}

void RedisRoomDirectory::DoUpsert(const RoomListing& l) {
  const std::string& p = settings_.prefix;
  RoomListing& kept = mine_[RoomKey(l.region, l.name)] = l;
  kept.arrivals = 0;
  auto r =
      Script(kUpsert,
             {RoomKey(l.region, l.name), p + "open:" + l.region, p + "stats:" + l.region,
              p + "owned:" + settings_.server_id, p + "seq:" + l.region, p + "held:" + l.region},
             {settings_.server_id, l.region, l.name, l.app_id, l.game_version, l.open ? "1" : "0",
              l.visible ? "1" : "0", std::to_string(l.players), std::to_string(l.max_players),
              std::to_string(l.arrivals)});
  if (r && r->type == REDIS_REPLY_INTEGER && r->integer == 0)
    log_.Warn("room directory: room {} in {} is listed by another server", l.name, l.region);
}

void RedisRoomDirectory::Remove(const std::string& region, const std::string& name) {
  if (!worker_.joinable()) return DoRemove(region, name);
  std::string key = RoomKey(region, name);
  {
    std::lock_guard lock(mu_);
    auto it = queued_changes_.find(key);
    if (it != queued_changes_.end()) {
      if (it->second->remove) return;
      jobs_.erase(it->second);  // a change still waiting goes with the room
      queued_changes_.erase(it);
    }
    Job job;
    job.key = key;
    job.listing.region = region;
    job.listing.name = name;
    job.remove = true;
    jobs_.push_back(std::move(job));
    queued_changes_[key] = std::prev(jobs_.end());
  }
  wake_.notify_one();
}

void RedisRoomDirectory::DoRemove(const std::string& region, const std::string& name) {
  const std::string& p = settings_.prefix;
  mine_.erase(RoomKey(region, name));
  Script(kRemove,
         {RoomKey(region, name), p + "open:" + region, p + "stats:" + region,
          p + "owned:" + settings_.server_id, p + "held:" + region},
         {settings_.server_id, name});
}

bool RedisRoomDirectory::Claim(const std::string& region, const std::string& name) {
  return ClaimIn(region, name, 0) == ClaimResult::kClaimed;
}

ClaimResult RedisRoomDirectory::ClaimIn(const std::string& region, const std::string& name,
                                        size_t max_rooms) {
  const std::string& p = settings_.prefix;
  auto r = Script(kClaim,
                  {RoomKey(region, name), p + "open:" + region, p + "stats:" + region,
                   p + "owned:" + settings_.server_id, p + "seq:" + region},
                  {p, settings_.server_id, region, name, std::to_string(max_rooms)});
  // Without Redis the room is made here all the same: only this server can list it then.
  if (!r) return ClaimResult::kClaimed;
  if (r->type != REDIS_REPLY_INTEGER) return ClaimResult::kTaken;
  if (r->integer == 1) return ClaimResult::kClaimed;
  return r->integer == 2 ? ClaimResult::kRegionFull : ClaimResult::kTaken;
}

void RedisRoomDirectory::FindRandomAsync(const std::string& region, const std::string& app_id,
                                         const std::string& game_version, int expected_max_players,
                                         FindDone done) {
  if (!worker_.joinable())
    return done(FindRandom(region, app_id, game_version, expected_max_players));
  bool queued = Post(
      [this, region, app_id, game_version, expected_max_players, done] {
        auto found = FindRandom(region, app_id, game_version, expected_max_players);
        Answer([done, found] { done(found); });
      },
      true);
  if (!queued) done(std::nullopt);  // as with Redis away: nothing found
}

void RedisRoomDirectory::ClaimAsync(const std::string& region, const std::string& name,
                                    size_t max_rooms, ClaimDone done) {
  if (!worker_.joinable()) return done(ClaimIn(region, name, max_rooms));
  bool queued = Post(
      [this, region, name, max_rooms, done] {
        ClaimResult result = ClaimIn(region, name, max_rooms);
        Answer([done, result] { done(result); });
      },
      true);
  if (!queued) done(ClaimResult::kClaimed);  // as with Redis away: made here without a claim
}

void RedisRoomDirectory::StatsAsync(const std::string& region, StatsDone done) {
  if (!worker_.joinable()) return done(Count(region), Players(region));
  bool queued = Post(
      [this, region, done] {
        size_t rooms = Count(region), players = Players(region);
        Answer([done, rooms, players] { done(rooms, players); });
      },
      true);
  if (!queued) done(0, 0);
}

std::optional<RoomListing> RedisRoomDirectory::FindRandom(const std::string& region,
                                                          const std::string& app_id,
                                                          const std::string& game_version,
                                                          int expected_max_players) {
  const std::string& p = settings_.prefix;
  auto r = Script(kFind, {p + "open:" + region, p + "held:" + region},
                  {p, region, app_id, game_version, std::to_string(expected_max_players),
                   std::to_string(settings_.hold_ms)});
  if (!r || r->type != REDIS_REPLY_ARRAY || r->elements != 6) return std::nullopt;
  RoomListing l;
  l.region = region;
  l.name = ReplyText(r->element[0]);
  l.app_id = app_id;
  l.game_version = game_version;
  l.open = l.visible = true;
  if (!ParseNumber(ReplyText(r->element[3]), &l.players) ||
      !ParseNumber(ReplyText(r->element[4]), &l.max_players) ||
      !ParseNumber(ReplyText(r->element[5]), &l.created_seq))
    return std::nullopt;
  if (ReplyText(r->element[1]) != settings_.server_id &&
      !ParseAddress(ReplyText(r->element[2]), &l.host, &l.udp_port, &l.tcp_port))
    return std::nullopt;
  return l;
}

size_t RedisRoomDirectory::Count(const std::string& region) const {
  auto r = Command({"HGET", settings_.prefix + "stats:" + region, "rooms"});
  size_t n = 0;
  if (r) ParseNumber(ReplyText(r.get()), &n);
  return n;
}

size_t RedisRoomDirectory::Players(const std::string& region) const {
  auto r = Command({"HGET", settings_.prefix + "stats:" + region, "players"});
  size_t n = 0;
  if (r) ParseNumber(ReplyText(r.get()), &n);
  return n;
}

}  // namespace zp::server
