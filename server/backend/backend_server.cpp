#include "server/backend/backend_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zp::backend {
namespace {

using Json = nlohmann::json;

void Answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void Refuse(httplib::Response& res, int status, const char* code, const std::string& message) {
  Answer(res, status, Json{{"error", code}, {"message", message}});
}

// A custom id is a non-empty text of at most kMaxCustomIdBytes without control characters
// (the JSON reader has already checked that it is valid UTF-8).
bool ValidCustomId(const std::string& id) {
  if (id.empty() || id.size() > kMaxCustomIdBytes) return false;
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Reads an optional boolean field; false when present with another type.
bool ReadFlag(const Json& doc, const char* key, bool* out) {
  auto it = doc.find(key);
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
  if (!doc.is_object()) {
    if (error) *error = "title data file " + path + " is not a JSON object";
    return false;
  }
  TitleData data;
  for (auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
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
  Stop();
  options_ = options;
  SetTitleData(options.title_data);
  logins_ = 0;
  if (!accounts_.Open(options.database_path, error)) return false;

  http_ = std::make_unique<httplib::Server>();
  http_->set_payload_max_length(kMaxRequestBytes);
  // The library's default asks for SO_REUSEPORT, which lets a second server bind the same port and
  // silently take part of the logins; address reuse alone still allows a quick restart.
  int listen_fd = -1;  // the last socket the library made is the one that bound
  http_->set_socket_options([&listen_fd](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd = sock;
  });
  // Short keep-alive and read waits keep Stop() prompt even with idle connections open.
  http_->set_keep_alive_timeout(1);
  http_->set_read_timeout(5, 0);
  http_->set_write_timeout(5, 0);
  http_->Post(kLoginPath, [this](const httplib::Request& req, httplib::Response& res) {
    HandleLogin(req, res);
  });
  http_->Get(kHealthPath, [](const httplib::Request&, httplib::Response& res) {
    Answer(res, 200, Json{{"ok", true}});
  });
  http_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500, kErrorInternal, "the request could not be handled");
      });

  int port = options.port == 0
                 ? http_->bind_to_any_port(options.bind_address)
                 : (http_->bind_to_port(options.bind_address, options.port) ? options.port : -1);
  if (port <= 0) {
    if (error) {
      *error = "cannot listen on " + options.bind_address + ":" + std::to_string(options.port);
    }
    http_.reset();
    accounts_.Close();
    return false;
  }
  // The library listens with a backlog of 5, so a burst of logins (players starting the game
  // together) overflows the accept queue and connections fail; listening again widens it.
  if (listen_fd >= 0) ::listen(listen_fd, SOMAXCONN);
  port_ = static_cast<uint16_t>(port);
  thread_ = std::thread([server = http_.get()] { server->listen_after_bind(); });
  // stop() only takes effect once the loop runs, so wait for it before handing out the server.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!http_->is_running() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Server::Stop() {
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
  http_.reset();
  accounts_.Close();
  port_ = 0;
}

bool Server::Running() const {
  return http_ && http_->is_running();
}

void Server::SetTitleData(TitleData data) {
  std::lock_guard lock(title_mutex_);
  title_data_ = std::move(data);
}

void Server::HandleLogin(const httplib::Request& req, httplib::Response& res) {
  ++logins_;
  Json doc = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return Refuse(res, 400, kErrorBadRequest, "the body is not a JSON object");
  auto title = doc.find("title_id");
  auto custom = doc.find("custom_id");
  if (title == doc.end() || !title->is_string()) {
    return Refuse(res, 400, kErrorBadRequest, "title_id must be a text");
  }
  if (custom == doc.end() || !custom->is_string() || !ValidCustomId(*custom)) {
    return Refuse(res, 400, kErrorBadRequest,
                  "custom_id must be a text of 1 to " + std::to_string(kMaxCustomIdBytes) +
                      " bytes without control characters");
  }
  bool create = false, want_title_data = false;
  if (!ReadFlag(doc, "create_account", &create) ||
      !ReadFlag(doc, "want_title_data", &want_title_data)) {
    return Refuse(res, 400, kErrorBadRequest, "create_account and want_title_data are booleans");
  }
  if (title->get_ref<const std::string&>() != options_.title_id) {
    return Refuse(res, 403, kErrorUnknownTitle, "this backend does not serve that title");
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
      return Refuse(res, 404, kErrorAccountNotFound, "no account has that custom id");
    case AccountStore::Outcome::kFailed:
      if (options_.log_requests) std::fprintf(stderr, "backend: %s\n", failure.c_str());
      return Refuse(res, 500, kErrorInternal, "the account store failed");
    case AccountStore::Outcome::kFound:
    case AccountStore::Outcome::kCreated:
      break;
  }
  Json answer = {{"player_id", player_id}, {"created", outcome == AccountStore::Outcome::kCreated}};
  if (want_title_data) {
    std::lock_guard lock(title_mutex_);
    answer["title_data"] = Json(title_data_);
  }
  Answer(res, 200, answer);
}

}  // namespace zp::backend
