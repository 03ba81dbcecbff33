// The first scene: the persistent root with the resource lists, the audio player and the shared
// screens below it.
#include "content/content.h"
#include "content/figures/figures.h"
#include "content/levels/levels.h"
#include "content/pictures/pictures.h"
#include "content/scenes/scenes.h"
#include "content/screens/screens.h"
#include "engine/core/engine.h"
#include "game/services/zp_persistent.h"
#include "game/services/zp_resources.h"

namespace content {
namespace {

void BuildSplash() {
  zp::SceneObject* root = zp::SceneObject::Create("Persistent");
  root->AddComponent<ZPPersistent>();
  zp::SceneObject* res = zp::SceneObject::Create("Resources", root->GetNode());
  res->SetActive(false);  // fill the authored fields before the creation step copies them
  auto* r = res->AddComponent<ZPResources>();
  for (const std::string& m : FigureModelNames()) r->_ZPPlayers.push_back({m});
  for (const std::string& f : FlagNames()) r->_Flags.push_back({f});
  for (const std::string& c : CarNames()) r->_Cars.push_back({c});
  for (const std::string& b : BallNames()) r->_RollingBalls.push_back({b});
  r->_HUD = {"NameLabel"};
  res->SetActive(true);
  BuildAudioPlayer(root->GetNode());
  BuildScreens(root->GetNode());
  BuildFrontScreens(root->GetNode());
  BuildSplashScene();
}

}  // namespace

std::vector<std::string> FlagNames() {
  std::vector<std::string> names = pictures::FlagCodes();
  for (const std::string& lang : pictures::LanguageCodes()) names.push_back(lang + "_gray");
  return names;
}

void RegisterAll() {
  RegisterFigures();
  pictures::Register();
  RegisterNameLabel();
  RegisterTestStage();
  RegisterLobby();
  RegisterLevels();
  zp::Recipes::AddScene("Splash", BuildSplash);
}

}  // namespace content
