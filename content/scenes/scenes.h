#pragma once
// Registration of the scene and template recipes of content/scenes.
namespace content {

/// The name label template "NameLabel".
void RegisterNameLabel();
/// The plain test stage "TestStage": a floor, a camera, a light, the match logic.
void RegisterTestStage();

}  // namespace content
