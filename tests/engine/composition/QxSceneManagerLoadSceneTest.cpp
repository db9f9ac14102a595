// The scene manager's LoadScene builds its scenes from compositions through the root-view builder
// the framework installs, fits them to the area and initialises them.

#include <gtest/gtest.h>

#include "QxCompositionTestSupport.h"

namespace {

using qxtest::CompositionAsset;
using qxtest::CompositionMessage;

using SceneManagerLoadScene = qxtest::CompositionScene;

// Registers one buildable and one unbuildable composition as assets, then asks the scene manager
// for them by asset name. The good scene must come back initialised, with its layer among its
// children and scaled from 1920 × 1080 to the surface; a failed build, an absent asset and a
// missing builder must each give null. The root-view builder is static state that outlives the
// fixture, so the test puts it back at the end.
TEST_F(SceneManagerLoadScene, BuildsFitsAndInitialisesThroughTheInstalledBuilder) {
  std::shared_ptr<CQXAssetViewTemplate> menu =
      CompositionAsset(CompositionMessage("name: 'menu' width: 1920 height: 1080 layer { id: 1 name: 'a' }"));
  menu->SetName(CQXString("menu.layout"));
  ASSERT_TRUE(Assets().AddAsset(menu));
  std::shared_ptr<CQXAssetViewTemplate> broken =
      CompositionAsset(CompositionMessage("name: 'broken' properties { key: 'layout' value: 'CQXNoSuchLayout' }"));
  broken->SetName(CQXString("broken.layout"));
  ASSERT_TRUE(Assets().AddAsset(broken));

  std::unique_ptr<CQXSceneNode> scene = m_manager->LoadScene(CQXString("menu.layout"), CQXSceneManager::Stretch,
                                                             CQXSceneManager::Center, CQXSceneManager::Center, 0);
  ASSERT_NE(scene, nullptr);
  EXPECT_TRUE(scene->IsInitialised());
  // The layer is child 1, so a loaded scene holds another child ahead of it.
  EXPECT_EQ(scene->GetChild(1)->GetName().GetStdString(), "a");
  // Stretched onto the 1280 × 720 surface through its render target.
  ASSERT_NE(scene->GetRenderTarget(), nullptr);
  EXPECT_NEAR(scene->GetRenderTarget()->GetScaleX(), 1280.0f / 1920.0f, 1e-6f);
  EXPECT_NEAR(scene->GetRenderTarget()->GetScaleY(), 720.0f / 1080.0f, 1e-6f);

  qxtest::LogCapture log;
  EXPECT_EQ(m_manager->LoadScene(CQXString("broken.layout"), CQXSceneManager::Stretch, CQXSceneManager::Center,
                                 CQXSceneManager::Center, 0),
            nullptr);
  // The message carries the composition's own name, "broken", not the asset name "broken.layout".
  EXPECT_TRUE(log.Contains("Failed to initialize scene. Class Name: CQXSceneView, Template Name: broken."));
  EXPECT_EQ(m_manager->LoadScene(CQXString("absent.layout"), CQXSceneManager::Stretch, CQXSceneManager::Center,
                                 CQXSceneManager::Center, 0),
            nullptr);

  // Without a builder nothing can be built.
  CQXAEViewTemplate::UninstallRootViewBuilder();
  // Clearing drops the messages of the failed loads above, so the next match can only come from
  // the load without a builder.
  log.Clear();
  EXPECT_EQ(m_manager->LoadScene(CQXString("menu.layout"), CQXSceneManager::Stretch, CQXSceneManager::Center,
                                 CQXSceneManager::Center, 0),
            nullptr);
  EXPECT_TRUE(log.Contains("no view library is linked"));
  // The checks above are EXPECTs, which do not leave the test, so this line is reached even when
  // one of them fails.
  CQXAEViewTemplate::InstallRootViewBuilder();
}

}  // namespace
