/*
 * Owns the room client and publishes it through Instance, so that static code can reach it.
 */
#include "game/network/network_view.h"

#include "engine/core/statics.h"

zp::Ref<NetworkView> NetworkView::Instance;

ZP_ON_STATICS_RESET(NetworkView) {
  NetworkView::Instance.Reset();
}

zp::net::RoomClient* NetworkView::Client() {
  NetworkView* v = Instance.Get();
  return v ? v->client_.get() : nullptr;
}

void NetworkView::CreateClient(zp::net::ClientSettings settings) {
  // The assignment below destroys the old client, so it must leave the engine's service step
  // first.
  if (client_) client_->DetachFromEngine();
  client_ = std::make_unique<zp::net::RoomClient>(std::move(settings));
  client_->AttachToEngine();
  Instance = this;
}

NetworkView::~NetworkView() {
  if (client_) client_->DetachFromEngine();
}
