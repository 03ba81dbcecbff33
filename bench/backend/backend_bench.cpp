// Backend login on loopback: the time from a queued login to its answer in Service(), for an
// existing account and for a new one, and the server's login rate under several clients at once.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/backend/backend_client.h"
#include "server/backend/backend_server.h"

namespace {

using namespace zp::backend;

// Measures logins against one server that runs inside the benchmark process. The server is started
// on first use and shared by the benchmarks, so accounts made by one run are still there for the
// next; if it cannot start, the process aborts. Each benchmark points its clients at the server's
// port and logs in through LoginOnce, which turns the callback interface into a blocking call.
Server& SharedServer() {
  static Server server;
  if (!server.Running()) {
    ServerOptions options;
    options.title_data = {{"PUBLISH", "1.2.0"}};
    std::string error;
    if (!server.Start(options, &error)) std::abort();
  }
  return server;
}

bool LoginOnce(Client& client, const std::string& id) {
  bool ok = false;
  client.LoginWithCustomId({id, true, true}, [&](const LoginResult& r) {
    ok = r.ok;
    if (!ok) std::fprintf(stderr, "login failed: %s\n", r.message.c_str());
  });
  // The callback sets ok through a reference. As ok starts false, a login whose callback has not
  // run by the end of Service() counts as failed.
  client.WaitForAnswers(30);
  client.Service();
  return ok;
}

void BM_LoginExistingAccount(benchmark::State& state) {
  ClientSettings s;
  s.port = SharedServer().Port();
  Client client(s);
  // Logs in once before the timed loop, so that the account already exists when timing starts.
  LoginOnce(client, "bench-existing");
  for (auto _ : state) {
    if (!LoginOnce(client, "bench-existing")) state.SkipWithError("login failed");
  }
}
BENCHMARK(BM_LoginExistingAccount)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LoginNewAccount(benchmark::State& state) {
  ClientSettings s;
  s.port = SharedServer().Port();
  Client client(s);
  // Static because the library may call this function several times while it settles the iteration
  // count; starting again from 0 would reuse accounts that already exist.
  static int next = 0;
  for (auto _ : state) {
    if (!LoginOnce(client, "bench-new-" + std::to_string(next++))) {
      state.SkipWithError("login failed");
    }
  }
}
BENCHMARK(BM_LoginNewAccount)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Logins per second with `range(0)` clients logging in at once (one thread each).
void BM_ConcurrentLogins(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const uint16_t port = SharedServer().Port();
  int64_t total = 0;
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      // Creating the threads and clients is part of the timed work. The ids repeat in each
      // iteration, so later iterations log in to accounts the first one made. With 8 clients an
      // iteration is 160 logins.
      threads.emplace_back([&, c] {
        ClientSettings s;
        s.port = port;
        Client client(s);
        for (int i = 0; i < 20; ++i) {
          if (!LoginOnce(client, "bench-conc-" + std::to_string(c) + "-" + std::to_string(i))) {
            ++failures;
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    if (failures) state.SkipWithError("a login failed");
    total += clients * 20;
  }
  state.counters["logins_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConcurrentLogins)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
