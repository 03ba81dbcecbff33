#pragma once
// Registration of the scene and template recipes of content/scenes.
#include "engine/core/object.h"

namespace content {

/// The name label template "NameLabel".
void RegisterNameLabel();
/// The lobby scene "Lobby": the preview figure's stage, the swaying camera, sky and sun.
void RegisterLobby();
/// The splash scene's start-up object (the rest of "Splash" is the persistent root).
void BuildSplashScene();
/// The front end's screens (lobby menu, server picker, settings, review prompt, ad card).
void BuildFrontScreens(zp::Node* parent);

/// Canvas sort orders of the front end's screens: the lobby menu under everything, the panels
/// over it, the review prompt over those (the loading spinner and popup stay above all three).
constexpr int kLobbyOrder = 50;
constexpr int kPanelOrder = 800;
constexpr int kReviewOrder = 900;

/// The plain test stage "TestStage": a floor, a camera, a light, the match logic.
void RegisterTestStage();

}  // namespace content
