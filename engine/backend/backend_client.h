#pragma once
// The backend client: logs in with a custom id (creating the account when asked) and fetches the
// title data in the same call. Requests run on the client's own worker thread, one at a time in
// the order they were made; each answer, success or failure, is handed to its callback on the
// thread that calls Service() (the main thread: the engine calls the shared client's Service() in
// step 2 of every frame). Nothing here throws or blocks the caller; an unreachable, slow or
// confused server is a failure result.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/net/backend_protocol.h"

namespace zp::backend {

struct ClientSettings {
  std::string host = "127.0.0.1";
  uint16_t port = kDefaultPort;
  std::string title_id = kDefaultTitleId;
  float connect_timeout_seconds = 5;  ///< waiting for the connection
  float io_timeout_seconds = 10;      ///< waiting for each read or write of the exchange
};

enum class ErrorKind {
  kNone,
  kUnreachable,  ///< no connection: refused, no route, name not resolved
  kTimeout,      ///< connected (or connecting) but no answer in time
  kRejected,     ///< the server answered with an error (see code and http_status)
  kMalformed,    ///< the answer could not be read
  kCancelled,    ///< the client was shut down before the request ran
};
/// "unreachable", "timeout", ...
const char* ErrorKindName(ErrorKind kind);

struct LoginRequest {
  std::string custom_id;
  bool create_account = true;
  bool want_title_data = true;
};

struct LoginResult {
  bool ok = false;
  ErrorKind error = ErrorKind::kNone;
  int http_status = 0;  ///< 0 when no answer came
  std::string code;     ///< the server's error code (backend_protocol.h) when rejected
  std::string message;  ///< a text for logs and people; empty on success
  std::string player_id;
  bool created = false;  ///< the account was made by this call
  bool has_title_data = false;
  std::map<std::string, std::string> title_data;
};

class Client {
 public:
  using LoginCallback = std::function<void(const LoginResult&)>;

  explicit Client(ClientSettings settings = {});
  /// Stops the worker; a request under way finishes (bounded by the time-outs) and its answer,
  /// like every undelivered one, is dropped.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  /// The process's client, made on first use with the settings given to Configure (or the
  /// defaults); its Service() is registered with the engine's frame loop.
  static Client& Shared();
  /// Settings the shared client is made with; replaces a shared client that already exists.
  static void Configure(const ClientSettings& settings);

  /// The settings the client was made with.
  const ClientSettings& Settings() const { return settings_; }
  /// Queues a login; `done` runs later from Service() (never from inside this call).
  void LoginWithCustomId(const LoginRequest& request, LoginCallback done);
  /// Delivers every finished answer, in request order, on the calling thread.
  void Service();
  /// Requests made whose answer has not been delivered yet.
  int Pending() const;
  /// Blocks until every queued request has an answer waiting for Service() (tests, tools), at
  /// most timeout_seconds; true when none is still running.
  bool WaitForAnswers(float timeout_seconds) const;

 private:
  struct Job {
    LoginRequest request;
    LoginCallback done;
    LoginResult result;
  };
  void Run();
  LoginResult Exchange(const LoginRequest& request) const;

  ClientSettings settings_;
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  std::deque<std::unique_ptr<Job>> queued_;  // waiting for the worker
  std::deque<std::unique_ptr<Job>> done_;    // answered, waiting for Service()
  int running_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

/// Reads "host:port" or "host" (the port stays) into the settings; false, leaving them alone, when
/// the host is empty or the port is not a number in 1..65535.
bool ParseEndpoint(const std::string& text, ClientSettings* settings);

/// Parses a login answer's body (status 200 or an error status) into a result.
LoginResult ParseLoginAnswer(int http_status, const std::string& body);

}  // namespace zp::backend
