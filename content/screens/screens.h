#pragma once
// The shared screens below the persistent root (the fade cover, the loading spinner, the popup,
// the countdown and the on-screen controls) and the audio player with every game clip. Each
// screen is built shown, so its creation step runs and hides it.
#include "engine/core/object.h"

namespace content {

/// Builds the shared screens below `parent`, in the theme.
void BuildScreens(zp::Node* parent);
/// Builds the audio player ("AudioPlayer") below `parent` with every game clip.
void BuildAudioPlayer(zp::Node* parent);

/// Canvas sort orders: the popup above the other screens, the fade cover above everything.
constexpr int kInputsOrder = 100;
constexpr int kCountDownOrder = 500;
constexpr int kLoadingOrder = 1500;
constexpr int kPopupOrder = 2000;

}  // namespace content
