// zp-server: the region server, and room for the other services that run beside it. Each
// service is started in turn from the parsed options and stopped in reverse order on SIGINT or
// SIGTERM.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "server/backend/backend_server.h"
#include "server/region_server.h"

namespace {

// The wait loop in main polls this flag. `volatile std::sig_atomic_t` is the kind of object a
// signal handler may write to portably.
volatile std::sig_atomic_t g_stop = 0;
// Sets the flag and nothing more, since very little is allowed inside a signal handler; the
// services are stopped later on main's own thread, once its loop sees the flag.
void OnSignal(int) {
  g_stop = 1;
}

/// One service of the process: started once, stopped on the way out.
struct Service {
  // Prefix of the message printed when `start` fails.
  std::string name;
  // Returns false with the reason in `error` on failure; main then starts no further service and
  // does not call this one's `stop`.
  std::function<bool(std::string* error)> start;
  // Called only after this service's `start` returned true, so it may rely on what `start` set up.
  std::function<void()> stop;
};

// Cuts the text at commas and drops empty items: "us,,eu," gives "us" and "eu", while "" and ","
// give an empty list. Spaces are kept, so "us, eu" gives " eu" as its second item.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

// Exits with 2 for settings rejected after parsing, 1 when a service does not start, and 0 after a
// stop by signal.
int main(int argc, char** argv) {
  // The options below bind to these variables by reference, so the values held here before parsing
  // are the defaults, and `capture_default_str` shows them in the help text.
  zp::server::ServerOptions room;
  std::string regions = "us,eu,jp,ru";
  std::string app_ids = zp::net::kDefaultApplicationId;
  std::string log_level = "info";
  zp::backend::ServerOptions backend;
  // Set before --backend-port is added, as `capture_default_str` takes the value the variable
  // holds at that moment.
  backend.port = zp::backend::kDefaultPort;
  std::string title_data_file;
  std::string publish;

  CLI::App app{"zp-server: the region server of the room service"};
  // The backend listens on this address too; it is copied over after parsing.
  app.add_option("--bind", room.bind, "address to listen on (loopback unless given)")
      ->capture_default_str();
  app.add_option("--udp-port", room.udp_port, "UDP (ENet) port; 0 picks a free one")
      ->capture_default_str();
  app.add_option("--tcp-port", room.tcp_port, "TCP port; 0 picks a free one")
      ->capture_default_str();
  app.add_option("--regions", regions, "regions served, comma separated")->capture_default_str();
  app.add_option("--app-ids", app_ids, "application ids accepted, comma separated")
      ->capture_default_str();
  app.add_option("--max-clients", room.max_clients, "most connected clients")
      ->capture_default_str();
  app.add_option("--max-rooms", room.max_rooms_per_region,
                 "most rooms per region (with a shared directory: on all its servers together)")
      ->capture_default_str();
  app.add_option("--udp-hosts", room.udp_hosts,
                 "ENet hosts sharing the UDP port, each up to 4,095 clients (0: as --max-clients "
                 "needs)")
      ->capture_default_str();
  app.add_option("--udp-pass-us", room.udp_pass_us,
                 "under load, UDP passes start at most this often (microseconds; 0: no pacing)")
      ->capture_default_str();
  app.add_option("--call-rate", room.calls_per_second, "remote calls per second per client")
      ->capture_default_str();
  app.add_option("--call-burst", room.call_burst, "remote calls a client may send at once")
      ->capture_default_str();
  app.add_option("--peer-timeout-ms", room.peer_timeout_ms, "silence before a peer counts as lost")
      ->capture_default_str();
  app.add_option("--hello-timeout-ms", room.hello_timeout_ms,
                 "time a new connection has to say hello")
      ->capture_default_str();
  app.add_option("--max-sessions-per-address", room.max_sessions_per_address,
                 "most sessions from one address (0: no limit)")
      ->capture_default_str();
  app.add_option("--max-pending-per-address", room.max_pending_per_address,
                 "most connections from one address waiting for their hello (0: no limit)")
      ->capture_default_str();
  app.add_option("--max-rooms-per-address", room.max_rooms_per_address,
                 "most live rooms made from one address (0: no limit)")
      ->capture_default_str();
  app.add_option("--max-queued-bytes", room.max_queued_bytes,
                 "bytes waiting to go to one client before it counts as not reading")
      ->capture_default_str();
  app.add_option("--max-cached-bytes", room.max_cached_bytes,
                 "buffered call bytes kept by all rooms together")
      ->capture_default_str();
  app.add_option("--max-cached-bytes-per-room", room.max_cached_bytes_per_room,
                 "buffered call bytes kept per room")
      ->capture_default_str();
  app.add_option("--directory", room.directory,
                 "room directory: memory (this process alone) or redis://HOST:PORT, shared by "
                 "every server of the region")
      ->capture_default_str();
  app.add_option("--advertise", room.advertise_host,
                 "with a shared directory: the address other servers send clients to (--bind "
                 "unless given)");
  app.add_option("--log-level", log_level, "debug, info, warn, error or off")
      ->capture_default_str();
  app.add_option("--backend-port", backend.port, "backend HTTP port; 0 picks a free one")
      ->capture_default_str();
  app.add_option("--title-data", title_data_file, "JSON object file of the backend's title data");
  app.add_option("--publish", publish, "the title data's PUBLISH value (over --title-data)");
  app.add_option("--title-id", backend.title_id, "title id the backend serves")
      ->capture_default_str();
  app.add_option("--backend-db", backend.database_path,
                 "SQLite file of the backend's accounts (in memory when not given)");
  // Returns from main on --help or a parse error, so nothing below runs with half-read options.
  CLI11_PARSE(app, argc, argv);

  // The lists arrive as one string each and can be split only once parsing has filled them in.
  room.regions = SplitList(regions);
  room.app_ids = SplitList(app_ids);
  if (!zp::server::ParseLogLevel(log_level, &room.log_level)) {
    std::fprintf(stderr, "zp-server: unknown log level \"%s\"\n", log_level.c_str());
    return 2;
  }
  // An argument such as "," passes the parser but splits into nothing, so the check is made on the
  // lists and not on the text.
  if (room.regions.empty() || room.app_ids.empty()) {
    std::fprintf(stderr, "zp-server: --regions and --app-ids need at least one entry\n");
    return 2;
  }

  // A file that does not load ends the process here, before any service has started.
  if (!title_data_file.empty()) {
    std::string error;
    if (!zp::backend::LoadTitleData(title_data_file, &backend.title_data, &error)) {
      std::fprintf(stderr, "zp-server: %s\n", error.c_str());
      return 2;
    }
  }
  // Comes after the file is loaded so that the option replaces the file's PUBLISH. An empty option
  // counts as not given and leaves the file's value alone.
  if (!publish.empty()) backend.title_data["PUBLISH"] = publish;
  backend.bind_address = room.bind;
  backend.log_requests = room.log_level == zp::server::LogLevel::kDebug;

  // Declared ahead of `services` because the lambdas hold references to both servers. The pointer
  // stays null until the region server has started.
  std::unique_ptr<zp::server::RegionServer> region_server;
  zp::backend::Server backend_server;
  // The order of this list is the start order, and the reverse of it is the stop order: the
  // backend is stopped before the region server.
  std::vector<Service> services;
  services.push_back({"region server",
                      [&](std::string* error) {
                        // A null result means failure; `error` is handed on so that the start loop
                        // can print the reason.
                        region_server = zp::server::RegionServer::Start(room, error);
                        return region_server != nullptr;
                      },
                      [&] { region_server->Stop(); }});
  services.push_back({"backend",
                      [&](std::string* error) {
                        // Returning here leaves the address line below unprinted when the backend
                        // did not start.
                        if (!backend_server.Start(backend, error)) return false;
                        if (room.log_level <= zp::server::LogLevel::kInfo) {
                          // Asks the server for its port instead of printing `backend.port`, which
                          // may be 0 for "pick a free one".
                          std::fprintf(stderr, "zp-server: backend on http://%s:%u\n",
                                       backend.bind_address.c_str(), backend_server.Port());
                        }
                        return true;
                      },
                      [&] { backend_server.Stop(); }});

  // Installed before the first start, so a signal during startup is remembered in `g_stop`. The
  // start loop does not look at the flag: the remaining services still start, then the wait loop
  // ends at once and they are stopped in the usual way.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Counts the services that did start. If the second of the two fails, the loop breaks with 1,
  // and the stop loop then stops only the first.
  size_t started = 0;
  for (; started < services.size(); ++started) {
    std::string error;
    if (!services[started].start(&error)) {
      std::fprintf(stderr, "zp-server: %s: %s\n", services[started].name.c_str(), error.c_str());
      break;
    }
  }
  // After a failed start the wait is skipped and control goes straight to the stop loop. Otherwise
  // main sleeps in steps of 100 ms, so a signal may take about that long to be noticed.
  bool ok = started == services.size();
  while (ok && !g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (started > 0) services[--started].stop();
  return ok ? 0 : 1;
}
