#pragma once
// A small HTTP/1.1 server for the backend, bounded in everything a client controls: the request
// head (bytes and header count), the body as received and after gzip decoding, the time a
// request may take to arrive, how long an idle connection is kept and how many connections are
// held at once, in all and per address. One asio thread serves every connection; the handler runs
// on it. Requests with two different Content-Lengths, or with both Content-Length and
// Transfer-Encoding, are refused.
//
// Written here rather than taken from cpp-httplib, whose server (the version Debian ships) caps
// neither the header count, nor chunked or gzip bodies, nor a request's total time, and holds a
// worker thread per idle connection.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zp::backend {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  ///< names in lower case
  std::string body;                                          ///< decoded
  /// The first value of a header (name in lower case), or "".
  std::string Header(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

struct HttpLimits {
  size_t max_head_bytes = 8 * 1024;          ///< request line and headers
  size_t max_headers = 64;                   ///< header lines
  size_t max_body_bytes = 16 * 1024;         ///< body as sent (chunk framing not counted)
  size_t max_decoded_bytes = 16 * 1024;      ///< body after gzip decoding
  int request_timeout_ms = 5000;             ///< from a request's first byte to its last
  int idle_timeout_ms = 5000;                ///< a connection waiting for its next request
  size_t max_connections = 512;              ///< held at once; more wait in the listen queue
  size_t max_connections_per_address = 128;  ///< more from one address are closed at once
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Binds (port 0 picks one) and starts serving on a thread of its own.
  bool Start(const std::string& bind, uint16_t port, const HttpLimits& limits, Handler handler,
             std::string* error);
  /// Closes every connection and joins the thread.
  void Stop();
  bool Running() const { return running_; }
  uint16_t Port() const { return port_; }
  /// Connections held now.
  size_t Connections() const { return connections_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<size_t> connections_{0};
  uint16_t port_ = 0;
};

}  // namespace zp::backend
