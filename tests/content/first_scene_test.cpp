// The first scene as authored: the persistent root and the lists every peer must share.
#include <gtest/gtest.h>

#include "content/content.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "game/services/zp_persistent.h"
#include "game/services/zp_resources.h"

namespace {

// Loads the first scene from reset statics and checks what it leaves behind: a persistent root,
// player models that can be cloned under their own names, and the server flags. RegisterAll()
// comes before the load, and the statics are reset again at the end.
TEST(FirstSceneTest, BuildsThePersistentRootWithEveryModelAndFlag) {
  zp::ResetStatics();
  content::RegisterAll();
  ASSERT_TRUE(zp::Engine::Get().LoadSceneNow("Splash"));
  ASSERT_TRUE(ZPPersistent::Instance);
  EXPECT_TRUE(ZPPersistent::Instance->GetSceneObject()->IsPersistent());

  ASSERT_GE(ZPResources::ZPPlayers.size(), 3u);
  for (const auto& model : ZPResources::ZPPlayers) {
    EXPECT_TRUE(model.Exists()) << model.name;
    zp::SceneObject* figure = model.Clone();
    ASSERT_NE(figure, nullptr) << model.name;
    EXPECT_EQ(figure->Name(), model.name);
    zp::Destroy(figure);
  }
  // Comparing the returned name with the one asked for also catches a lookup that answers with
  // some other flag.
  for (const char* flag :
       {"us", "eu", "jp", "ru", "fr", "de", "cn", "kr", "pt", "sp", "us_gray", "fr_gray", "de_gray",
        "cn_gray", "jp_gray", "kr_gray", "pt_gray", "sp_gray", "ru_gray"})
    EXPECT_EQ(ZPResources::GetServerFlag(flag).name, flag);
  zp::Engine::Get().RunFrame(0.02f);
  zp::ResetStatics();
}

}  // namespace
