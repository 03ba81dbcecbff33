#pragma once
// The network view of the persistent "Networks" object: the channel of every remote call (view
// id 1 on every client) and the owner of the process's room service client, which it attaches
// to the engine's service step.
#include <cstdint>
#include <memory>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/net/room_client.h"

class NetworkView : public zp::Component {
 public:
  static constexpr int32_t kViewId = 1;
  /// The view on the "Networks" object; empty before it is made and once it is gone.
  static zp::Ref<NetworkView> Instance;
  /// The room service client, or null without a "Networks" object.
  static zp::net::RoomClient* Client();

  int32_t ViewId = kViewId;

  /// Makes the client with `settings` and registers its per-frame service with the engine.
  void CreateClient(zp::net::ClientSettings settings);
  zp::net::RoomClient* GetClient() const { return client_.get(); }
  ~NetworkView() override;

 private:
  std::unique_ptr<zp::net::RoomClient> client_;
};
