/*
 * Relays datagrams between a client and a loopback server port and lets a test callback drop some
 * of them. The client talks to the front socket, while the server sees the back socket as its
 * peer. One worker thread does the forwarding in both directions and asks the callback about each
 * datagram under a mutex, so the callback can be replaced while traffic flows.
 */
#pragma once
// A loopback UDP proxy between one client and a server port that drops the datagrams a test
// picks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zp::net::testing {

// Forwards datagrams between one client and a server port on loopback, dropping those that
// `Drop` picks (to_server: the client's way).
class Proxy {
 public:
  // The sockets and the server address are ready before the thread starts, so it can use them
  // without a lock.
  explicit Proxy(uint16_t server_port) {
    front_ = Bound(0);
    back_ = Bound(0);
    server_.sin_family = AF_INET;
    server_.sin_port = htons(server_port);
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the sockets are closed, so it never polls a closed descriptor.
  ~Proxy() {
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
  }
  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(front_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  // The callback runs on the worker thread with the mutex held, so calling SetDrop from inside it
  // would deadlock.
  void SetDrop(std::function<bool(bool to_server, const std::vector<uint8_t>&)> drop) {
    std::lock_guard lock(mutex_);
    drop_ = std::move(drop);
  }
  std::atomic<int> dropped{0};

 private:
  static int Bound(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  void Run() {
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
      pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      // The 10 ms limit lets the loop notice stop_ when there is no traffic.
      if (poll(fds, 2, 10) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        const bool to_server = i == 0;
        // Replies go to whichever address last sent to the front socket, hence one client per
        // proxy.
        if (to_server) client_ = from;
        std::vector<uint8_t> datagram(buffer.begin(), buffer.begin() + n);
        {
          std::lock_guard lock(mutex_);
          if (drop_ && drop_(to_server, datagram)) {
            ++dropped;
            continue;
          }
        }
        if (to_server)
          sendto(back_, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
        else
          sendto(front_, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
      }
    }
  }
  int front_ = -1, back_ = -1;
  sockaddr_in server_{}, client_{};
  std::mutex mutex_;
  std::function<bool(bool, const std::vector<uint8_t>&)> drop_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zp::net::testing
