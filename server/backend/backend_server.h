#pragma once
// The backend service: logs players in by custom id (accounts in SQLite) and hands out the
// title data of the server's configuration ("PUBLISH" and whatever else the operators set).
// HTTP on the bounded server of http_server.h, on a thread of its own; listens on loopback unless
// told otherwise.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/net/backend_protocol.h"
#include "server/backend/account_store.h"
#include "server/backend/http_server.h"

namespace zp::backend {

using TitleData = std::map<std::string, std::string>;

struct ServerOptions {
  std::string bind_address = "127.0.0.1";
  uint16_t port = 0;  ///< 0 takes an ephemeral port; read it back with Port()
  std::string title_id = kDefaultTitleId;
  std::string database_path;  ///< SQLite file of the accounts; "" keeps them in memory
  TitleData title_data;
  bool log_requests = false;  ///< one line per login on stderr
  HttpLimits limits;          ///< what one request and the connections may take
};

/// Reads title data from a JSON object file: {"PUBLISH": "1.2.0", ...}. Texts stay as they are,
/// other values become their JSON text, null values are left out. False (and a reason) when the
/// file cannot be read or is not a JSON object.
bool LoadTitleData(const std::string& path, TitleData* out, std::string* error);

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Opens the account store, binds and starts serving; returns once requests are accepted.
  /// False (and a reason) when the database or the address cannot be used.
  bool Start(const ServerOptions& options, std::string* error);
  /// Stops serving and closes the store.
  void Stop();
  /// True between a successful Start and Stop.
  bool Running() const;
  /// The bound port (after Start), 0 when not running.
  uint16_t Port() const { return port_; }
  /// Replaces the title data served from now on.
  void SetTitleData(TitleData data);
  /// The account store (tests and tools).
  AccountStore& Accounts() { return accounts_; }
  /// Connections held now (tests).
  size_t Connections() const { return http_.Connections(); }
  /// Login calls answered since Start, successful or not.
  uint64_t LoginCount() const { return logins_.load(); }

 private:
  HttpResponse Route(const HttpRequest& req);
  HttpResponse HandleLogin(const HttpRequest& req);

  ServerOptions options_;
  std::mutex title_mutex_;
  TitleData title_data_;
  AccountStore accounts_;
  HttpServer http_;
  uint16_t port_ = 0;
  std::atomic<uint64_t> logins_{0};
};

}  // namespace zp::backend
