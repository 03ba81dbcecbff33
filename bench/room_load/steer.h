#pragma once
// Receive steering for the load bench. On loopback the core that sends a packet also runs the
// receiving socket's protocol input (in its softirq) and wakes the reader, so a server pinned to
// one core pays for its clients' receive path too. With the clients on other machines that cost
// is theirs. These functions give the bench a network namespace of its own (so that what they
// change stays with the run) and turn on receive packet steering for its loopback device, so
// that each packet's input runs on another core:
//  - RFS (receive flow steering): each packet's input runs on the core of the thread that last
//    read its socket. The server's own input stays on its core, its clients' input goes to
//    theirs. It needs connected sockets: the kernel records a socket's flow only while it is
//    established, which TCP's are and ENet's UDP sockets (unconnected, one for many peers) are
//    not.
//  - RPS (receive packet steering) over a mask: each packet's input runs on a core of the mask
//    picked by the flow's hash. With the servers' cores left out, none of it runs there: neither
//    the clients' input nor the server's own.
#include <cstdint>
#include <string>
#include <vector>

namespace zp::bench {

enum class SteerMode { kRfs, kRps };

/// Moves this process into a network namespace and a mount tree of its own, mounts the
/// namespace's sysfs on /sys and brings its loopback device up. Must run before the process
/// starts any thread or child: they would stay in the machine's namespace otherwise. The
/// namespace ends with the process and its children.
bool EnterOwnNetworkNamespace(std::string* error);

/// Opens the machine-wide RFS socket flow table setting (/proc/sys/net/core/
/// rps_sock_flow_entries) and keeps its value to put back. Only the machine's first namespace
/// has that file, so this runs before EnterOwnNetworkNamespace; it also installs the handlers
/// that put the value back on exit and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and fatal signals.
bool PrepareSockFlowTable(std::string* error);

/// Turns on steering for the current namespace's `lo` (after EnterOwnNetworkNamespace): RFS
/// over all cores, or RPS over every core but [first_excluded, first_excluded + excluded).
/// Prints what it set.
bool SteerLoopback(SteerMode mode, int first_excluded, int excluded, std::string* error);

/// Puts the socket flow table's value back if it was changed (async-signal-safe, idempotent).
void RestoreSockFlowTable();

/// Per-core counters that show where the packets' input ran: the packets each core took from
/// its backlog and ran through the protocols (/proc/net/softnet_stat, "processed"), the steering
/// IPIs it was sent (softnet_stat's "received_rps"), its NET_RX softirqs (/proc/softirqs; a
/// core that sends a packet to another's backlog runs one too, to send the IPI) and its function
/// call interrupts ("CAL" in /proc/interrupts).
struct CoreCounters {
  std::vector<uint64_t> processed, rps_ipi, net_rx, call_ipi;
};
CoreCounters ReadCoreCounters();

}  // namespace zp::bench
