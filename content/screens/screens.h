#pragma once
// The shared screens below the persistent root (the fade cover, the loading spinner, the popup,
// the countdown and the on-screen controls) and the audio player with every game clip. Each
// screen is built shown, so its creation step runs and hides it.
#include "engine/core/object.h"

namespace content {

/// Builds the shared screens below `parent`, in the theme.
void BuildScreens(zp::Node* parent);
/// Builds the match's screens (HUD, result screens) below `parent` and points the match's screen
/// seam at them.
void BuildMatchScreens(zp::Node* parent);
/// Points the match's screen seam at the match screens (again after a statics reset).
void InstallMatchScreens();
/// False: the audio player is built without clips (a process that plays no sound).
extern bool g_build_audio_clips;
/// Builds the audio player ("AudioPlayer") below `parent` with every game clip.
void BuildAudioPlayer(zp::Node* parent);

/// Canvas sort orders: the popup above the other screens, the fade cover above everything.
constexpr int kInputsOrder = 100;
constexpr int kHudOrder = 200;
constexpr int kCountDownOrder = 500;
constexpr int kSummaryOrder = 1000;
constexpr int kLoadingOrder = 1500;
constexpr int kPopupOrder = 2000;

}  // namespace content
