/*
 * Routes HTTP requests to the login call or the health answer and builds the JSON replies. A login
 * passes through shape checks, the title check and the account store, and its answer carries the
 * title data if the client asked for it. Requests run on the HTTP server's thread: the options are
 * set before that thread starts and then only read, while the title data can be replaced at run
 * time and so has its own mutex.
 */
#include "server/backend/backend_server.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zp::backend {
namespace {

using Json = nlohmann::json;

HttpResponse Answer(int status, const Json& body) {
  HttpResponse res;
  res.status = status;
  res.body = body.dump();
  return res;
}

HttpResponse Refuse(int status, const char* code, const std::string& message) {
  return Answer(status, Json{{"error", code}, {"message", message}});
}

// A custom id is a non-empty text of at most kMaxCustomIdBytes without control characters, C0
// (and DEL) or C1 (U+0080 to U+009F, NEL among them); the JSON reader has already checked that
// it is valid UTF-8, so a C1 character is the two bytes C2 80..9F.
bool ValidCustomId(const std::string& id) {
  // The length counts bytes, not characters, so a text of multi-byte characters reaches the limit
  // sooner.
  if (id.empty() || id.size() > kMaxCustomIdBytes) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // C2 85 (NEL) is refused, while C2 A0 (a no-break space) passes because A0 lies above 9F.
    if (c == 0xc2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9f)
      return false;
  }
  return true;
}

// Reads an optional boolean field; false when present with another type.
bool ReadFlag(const Json& doc, const char* key, bool* out) {
  auto it = doc.find(key);
  // An absent field leaves the caller's default in place; a JSON null is present and not a
  // boolean, so it is refused.
  if (it == doc.end()) return true;
  if (!it->is_boolean()) return false;
  *out = it->get<bool>();
  return true;
}

}  // namespace

bool LoadTitleData(const std::string& path, TitleData* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read title data file " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  Json doc = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error gives a discarded value, which is not an object either, so
  // this one test covers both cases.
  if (!doc.is_object()) {
    if (error) *error = "title data file " + path + " is not a JSON object";
    return false;
  }
  // Filled apart from the output, so a failure leaves the caller's data untouched.
  TitleData data;
  for (auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    // A text is taken without quotes, where dump would add them; {"A": 3, "B": null, "C": "x"}
    // gives A as 3 and C as x, and no B.
    data[key] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  *out = std::move(data);
  return true;
}

Server::Server() = default;

Server::~Server() {
  Stop();
}

bool Server::Start(const ServerOptions& options, std::string* error) {
  // A running server is stopped first, so the options below change while no request thread reads
  // them.
  Stop();
  options_ = options;
  SetTitleData(options.title_data);
  logins_ = 0;
  if (!accounts_.Open(options.database_path, error)) return false;

  // The store is already open here because a login can arrive as soon as the server accepts. The
  // handler keeps a pointer to this object.
  if (!http_.Start(
          options.bind_address, options.port, options.limits,
          [this](const HttpRequest& req) { return Route(req); }, error)) {
    accounts_.Close();
    return false;
  }
  port_ = http_.Port();
  return true;
}

void Server::Stop() {
  // Stopping HTTP joins its thread, so no login is still using the store when it closes.
  http_.Stop();
  accounts_.Close();
  port_ = 0;
}

bool Server::Running() const {
  return http_.Running();
}

void Server::SetTitleData(TitleData data) {
  std::lock_guard lock(title_mutex_);
  title_data_ = std::move(data);
}

HttpResponse Server::Route(const HttpRequest& req) {
  // Drops the query: "/a?b=1" becomes "/a", and without a question mark the whole target is kept.
  std::string path = req.target.substr(0, req.target.find('?'));
  if (path == kLoginPath) {
    if (req.method != "POST") return Refuse(405, kErrorBadRequest, "log in with POST");
    // An exception that left the handler would leave the HTTP thread and end the process. One
    // source is dump, which throws when title data set by a caller is not valid UTF-8.
    try {
      return HandleLogin(req);
    } catch (const std::exception&) {
      return Refuse(500, kErrorInternal, "the request could not be handled");
    }
  }
  if (path == kHealthPath) {
    if (req.method != "GET") return Refuse(405, kErrorBadRequest, "ask for health with GET");
    return Answer(200, Json{{"ok", true}});
  }
  return Refuse(404, kErrorBadRequest, "no such path");
}

HttpResponse Server::HandleLogin(const HttpRequest& req) {
  // Counted before any check, so refused logins count too.
  ++logins_;
  Json doc = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return Refuse(400, kErrorBadRequest, "the body is not a JSON object");
  auto title = doc.find("title_id");
  auto custom = doc.find("custom_id");
  if (title == doc.end() || !title->is_string()) {
    return Refuse(400, kErrorBadRequest, "title_id must be a text");
  }
  // The order matters: the conversion to a string is only valid once the type has been checked.
  if (custom == doc.end() || !custom->is_string() || !ValidCustomId(*custom)) {
    return Refuse(400, kErrorBadRequest,
                  "custom_id must be a text of 1 to " + std::to_string(kMaxCustomIdBytes) +
                      " bytes without control characters");
  }
  bool create = false, want_title_data = false;
  if (!ReadFlag(doc, "create_account", &create) ||
      !ReadFlag(doc, "want_title_data", &want_title_data)) {
    return Refuse(400, kErrorBadRequest, "create_account and want_title_data are booleans");
  }
  if (title->get_ref<const std::string&>() != options_.title_id) {
    return Refuse(403, kErrorUnknownTitle, "this backend does not serve that title");
  }

  std::string player_id, failure;
  AccountStore::Outcome outcome =
      accounts_.Login(options_.title_id, *custom, create, &player_id, &failure);
  if (options_.log_requests) {
    // The custom id is the player's credential here, so it is never written out.
    static const char* kNames[] = {"found", "created", "not found", "failed"};
    std::fprintf(stderr, "backend: login %s%s%s\n", kNames[static_cast<int>(outcome)],
                 player_id.empty() ? "" : " player ", player_id.c_str());
  }
  switch (outcome) {
    case AccountStore::Outcome::kNotFound:
      return Refuse(404, kErrorAccountNotFound, "no account has that custom id");
    case AccountStore::Outcome::kFailed:
      // The store's reason goes to the log only; the client gets a general message.
      if (options_.log_requests) std::fprintf(stderr, "backend: %s\n", failure.c_str());
      return Refuse(500, kErrorInternal, "the account store failed");
    case AccountStore::Outcome::kFound:
    case AccountStore::Outcome::kCreated:
      break;
  }
  Json answer = {{"player_id", player_id}, {"created", outcome == AccountStore::Outcome::kCreated}};
  if (want_title_data) {
    // Held only while the map is copied into the answer, not during the database work.
    std::lock_guard lock(title_mutex_);
    answer["title_data"] = Json(title_data_);
  }
  return Answer(200, answer);
}

}  // namespace zp::backend
