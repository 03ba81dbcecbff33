/*
 * Runs logins over HTTP on a worker thread and returns their answers to the thread that calls
 * Service(). A job moves from queued_ through Run() and Exchange() to done_, where Service()
 * collects it. mutex_ guards both queues, running_ and stop_, and is released during the exchange
 * and the callbacks. The shared client lives in a slot without a lock of its own, so Shared() and
 * Configure() belong on one thread.
 */
#include "engine/backend/backend_client.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/engine.h"
#include "engine/core/statics.h"

namespace zp::backend {
namespace {

using Json = nlohmann::json;

// The process's shared client and the engine service that drives it.
struct SharedState {
  ClientSettings settings;
  std::unique_ptr<Client> client;
  Engine::ServiceId service = 0;
};
SharedState& SharedSlot() {
  static SharedState state;
  return state;
}

// Unregisters the frame service before destroying the client it drives. The reset joins the
// worker, so it can wait for a request under way.
void DropShared() {
  SharedState& s = SharedSlot();
  if (s.service) Engine::Get().RemoveService(s.service);
  s.service = 0;
  s.client.reset();
}

std::chrono::microseconds Micros(float seconds) {
  // Written as a negated test so that NaN is caught along with zero and negative times; all become
  // one millisecond.
  if (!(seconds > 0)) seconds = 0.001f;
  return std::chrono::microseconds(static_cast<int64_t>(std::llround(seconds * 1e6)));
}

LoginResult Failure(ErrorKind kind, std::string message) {
  LoginResult r;
  r.error = kind;
  r.message = std::move(message);
  return r;
}

}  // namespace

ZP_ON_STATICS_RESET(BackendClient) {
  DropShared();
  SharedSlot().settings = ClientSettings{};
}

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone:
      return "none";
    case ErrorKind::kUnreachable:
      return "unreachable";
    case ErrorKind::kTimeout:
      return "timeout";
    case ErrorKind::kRejected:
      return "rejected";
    case ErrorKind::kMalformed:
      return "malformed";
    case ErrorKind::kCancelled:
      return "cancelled";
  }
  return "unknown";
}

// The thread starts in the body, once all members are constructed, because Run() uses the mutex
// and the queues at once.
Client::Client(ClientSettings settings) : settings_(std::move(settings)) {
  worker_ = std::thread([this] { Run(); });
}

Client::~Client() {
  {
    // Set under the lock; otherwise the worker could test the flag, miss the notification and
    // sleep on while join() waits.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

Client& Client::Shared() {
  SharedState& s = SharedSlot();
  if (!s.client) {
    s.client = std::make_unique<Client>(s.settings);
    // Looks the client up in the slot on each call instead of capturing a pointer to it.
    s.service = Engine::Get().AddService([] {
      if (auto& c = SharedSlot().client) c->Service();
    });
  }
  return *s.client;
}

// The new client is made by the next Shared(). References obtained earlier are no longer valid,
// and undelivered answers are dropped.
void Client::Configure(const ClientSettings& settings) {
  DropShared();
  SharedSlot().settings = settings;
}

void Client::LoginWithCustomId(const LoginRequest& request, LoginCallback done) {
  auto job = std::make_unique<Job>();
  job->request = request;
  job->done = std::move(done);
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(job));
  }
  // WaitForAnswers() waits on the same condition variable, so waking only one thread could miss
  // the worker.
  wake_.notify_all();
}

void Client::Service() {
  std::deque<std::unique_ptr<Job>> ready;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole queue lets the callbacks run without the lock, so they can call back into
    // the client without a deadlock.
    ready.swap(done_);
  }
  // A callback may queue a new login; it is answered in a later Service().
  for (auto& job : ready) {
    if (job->done) job->done(job->result);
  }
}

// Counts queued, running and answered jobs; those Service() has already taken for delivery are no
// longer included.
int Client::Pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(queued_.size() + done_.size()) + running_;
}

bool Client::WaitForAnswers(float timeout_seconds) const {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, Micros(timeout_seconds),
                        [this] { return queued_.empty() && running_ == 0; });
}

void Client::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queued_.empty(); });
    // Stopping comes before the queue: requests still waiting are not sent.
    if (stop_) return;
    std::unique_ptr<Job> job = std::move(queued_.front());
    queued_.pop_front();
    // Raised under the same lock as the pop, so a waiter cannot see an empty queue and miss the
    // job in progress.
    ++running_;
    lock.unlock();
    job->result = Exchange(job->request);
    lock.lock();
    --running_;
    done_.push_back(std::move(job));
    wake_.notify_all();
  }
}

LoginResult Client::Exchange(const LoginRequest& request) const {
  // An exception leaving the worker thread would end the process, so it becomes a failure result
  // here.
  try {
    httplib::Client http(settings_.host, settings_.port);
    http.set_connection_timeout(Micros(settings_.connect_timeout_seconds));
    http.set_read_timeout(Micros(settings_.io_timeout_seconds));
    http.set_write_timeout(Micros(settings_.io_timeout_seconds));
    Json body = {{"title_id", settings_.title_id},
                 {"custom_id", request.custom_id},
                 {"create_account", request.create_account},
                 {"want_title_data", request.want_title_data}};
    httplib::Result res = http.Post(kLoginPath, body.dump(), "application/json");
    if (!res) {
      httplib::Error e = res.error();
      std::string what = httplib::to_string(e);
      // Read and Write cover an exchange that stalled after connecting, so they count as time-outs
      // and not as an unreachable server.
      if (e == httplib::Error::ConnectionTimeout || e == httplib::Error::Read ||
          e == httplib::Error::Write) {
        return Failure(ErrorKind::kTimeout, "no answer from the backend: " + what);
      }
      return Failure(ErrorKind::kUnreachable, "cannot reach the backend: " + what);
    }
    return ParseLoginAnswer(res->status, res->body);
  } catch (const std::exception& e) {
    return Failure(ErrorKind::kUnreachable, std::string("backend request failed: ") + e.what());
  }
}

bool ParseEndpoint(const std::string& text, ClientSettings* settings) {
  // Without a colon this is npos, and the substr below takes the whole text as the host.
  const size_t colon = text.rfind(':');
  std::string host = text.substr(0, colon);
  uint16_t port = settings->port;
  if (colon != std::string::npos) {
    const std::string digits = text.substr(colon + 1);
    // At most five digits, so stol cannot overflow; "99999" gets past here and fails the range
    // check.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    const long value = std::stol(digits);
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
  }
  if (host.empty()) return false;
  settings->host = host;
  settings->port = port;
  return true;
}

LoginResult ParseLoginAnswer(int http_status, const std::string& body) {
  // Text that is not JSON gives a discarded value instead of an exception; is_object() is false
  // for it, so the checks below handle it.
  Json doc = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (http_status != 200) {
    LoginResult r =
        Failure(ErrorKind::kRejected, "backend answered " + std::to_string(http_status));
    r.http_status = http_status;
    // The body only adds detail: a rejection with an unreadable body still carries its HTTP
    // status.
    if (doc.is_object()) {
      if (auto it = doc.find("error"); it != doc.end() && it->is_string()) r.code = *it;
      if (auto it = doc.find("message"); it != doc.end() && it->is_string()) {
        r.message += ": " + it->get<std::string>();
      }
    }
    return r;
  }
  LoginResult r;
  r.http_status = http_status;
  auto malformed = [&](const char* what) {
    LoginResult f = Failure(ErrorKind::kMalformed, std::string("unreadable login answer: ") + what);
    f.http_status = http_status;
    return f;
  };
  if (!doc.is_object()) return malformed("not a JSON object");
  auto id = doc.find("player_id");
  if (id == doc.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    return malformed("no player id");
  }
  r.player_id = *id;
  // A missing or wrongly typed flag leaves the default false, whereas title data of the wrong type
  // fails the whole answer.
  if (auto it = doc.find("created"); it != doc.end() && it->is_boolean()) r.created = *it;
  if (auto it = doc.find("title_data"); it != doc.end()) {
    if (!it->is_object()) return malformed("title data is not an object");
    r.has_title_data = true;
    for (auto& [key, value] : it->items()) {
      if (value.is_null()) continue;  // a key without a value reads as absent
      // Strings are stored without quotes, other values as JSON text: the number 5 becomes "5".
      r.title_data[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
  }
  r.ok = true;
  return r;
}

}  // namespace zp::backend
