// A list view fed by a delegating view adapter over a data model, drawn by the scene manager on a
// headless GL context and read back: each row shows the colour its model item holds, and rows
// inserted into, removed from and replaced in the model show in the next frame.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "../view/list/QxListTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "datamodel/QxAbstractDataModel.h"
#include "datamodel/QxDataModelItem.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "view/focus/QxFocusEngines.h"
#include "view/list/QxListView.h"
#include "view/list/QxNodeAdapter.h"

namespace qxdatamodellisttest {

// Follows a row from the data model to the screen. ModelRows listens to the model and passes its
// row changes on as adapter signals, the list view then asks ModelRows for templates and content,
// and the scene manager draws the result, which the fixture reads back as one colour for each row
// slot. The model signals go through the rows' adapter pointer, so it has to be set before the
// model is edited. The surface is 300 high with rows of 50, which gives six slots.
constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;
constexpr float kRowHeight = 50.0f;

using Colour = std::array<uint8_t, 3>;
// A model item stores an index into this list, and the textures are made in the same order, so the
// index also picks the texture.
const std::vector<Colour> kColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}};
// This is the grey of slots without a row: the target's clear colour of 0.5 is 127.5 out of 255,
// read back as 128.
const Colour kClear = {128, 128, 128};

// The rows of the model's root as list items: a row's view holds a band of the colour whose number
// its item holds. The model's row signals become the adapter's item signals; a replaced row is
// removed and inserted again.
class ModelRows final : public CQXDelegatingViewAdapter::Delegate, public CQXSignalHandler {
 public:
  // The handlers use the adapter pointer, which is still null here. Top-level rows must not change
  // between this point and its assignment; the test fills the model before constructing the rows.
  ModelRows(CQXAbstractDataModel& model, std::shared_ptr<CQXAssetViewTemplate> row,
            std::vector<std::shared_ptr<CQXAssetTextureRaw>> textures)
      : m_model(model), m_row(std::move(row)), m_textures(std::move(textures)) {
    model.RowsInserted.Connect(*this, [this](const CQXDataModelIndex& index, uint32_t first, uint32_t end) {
      if (!IsTopLevel(index)) return;
      // The range excludes its end: inserting one row at 1 arrives as first 1, end 2 and emits 1
      // once. Ascending order keeps each index valid when it is emitted.
      for (uint32_t row = first; row < end; ++row) adapter->ItemInserted.Emit(row);
    });
    model.RowsRemoved.Connect(*this, [this](const CQXDataModelIndex& index, uint32_t first, uint32_t end) {
      if (!IsTopLevel(index)) return;
      // Every pass emits the same index, because the rows behind a removed one move up. Removing
      // rows 2 and 3 arrives as first 2, end 4 and emits 2 twice; emitting 2 and then 3 would skip
      // a row.
      for (uint32_t row = first; row < end; ++row) adapter->ItemRemoved.Emit(first);
    });
    model.DataChanged.Connect(*this, [this](const CQXDataModelIndex& index) {
      if (!IsTopLevel(index)) return;
      // Removal comes before insertion, both at the same index, so the old view goes and a new one
      // is populated in its place. The other order would remove the new row.
      adapter->ItemRemoved.Emit(static_cast<unsigned int>(index.GetRow()));
      adapter->ItemInserted.Emit(static_cast<unsigned int>(index.GetRow()));
    });
  }

  uint32_t GetItemCount() override { return m_model.GetRowCount(CQXDataModelIndex()); }
  std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t) override { return m_row; }
  void PopulateItem(uint32_t index, CQXSceneView& view) override {
    const CQXAny value = m_model.GetItemData(m_model.GetIndex(static_cast<int32_t>(index), 0, CQXDataModelIndex()));
    // The pointer is null when the item holds no int, and the row's view is then left without a
    // band.
    const int* colour = value.Get<int>();
    if (colour == nullptr) return;
    auto band = std::make_unique<CQXSceneNode>(CQXString("band"));
    band->SetSceneManager(view.GetSceneManager());
    EXPECT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*band, m_textures[static_cast<size_t>(*colour)],
                                                      static_cast<float>(kWidth), kRowHeight));
    band->SetSize(glm::vec3(kWidth, kRowHeight, 1.0f));
    view.AddChild(std::move(band));
  }

  // Not owned: the list takes the adapter over, and this pointer is used only to emit its signals.
  CQXDelegatingViewAdapter* adapter = nullptr;

 private:
  // Changes below the top level are ignored, because the adapter counts only the rows of the root
  // and a nested row number would address the wrong item.
  bool IsTopLevel(const CQXDataModelIndex& index) const { return index.GetContainingItem() == m_model.GetRootItem(); }

  CQXAbstractDataModel& m_model;
  std::shared_ptr<CQXAssetViewTemplate> m_row;
  std::vector<std::shared_ptr<CQXAssetTextureRaw>> m_textures;
};

CQXDataModelItem* ColourItem(int colour) {
  auto* item = new CQXDataModelItem();
  // The value is stored as an int, the exact type PopulateItem asks the CQXAny for.
  item->SetData(CQXAny(colour));
  return item;
}

class DataModelListGL : public qxtest::RenderSystemGLTest<> {
 protected:
  // The size is set in the constructor because GoogleTest runs SetUp after it, so the base
  // fixture's SetUp already sees these values.
  DataModelListGL() {
    m_surfaceWidth = kWidth;
    m_surfaceHeight = kHeight;
  }

  std::shared_ptr<CQXAssetTextureRaw> Texture(const Colour& colour) {
    // One opaque pixel is enough, since the band stretches it over the whole row and sampling
    // anywhere in the row gives the same colour.
    std::vector<uint8_t> rgba{colour[0], colour[1], colour[2], 255};
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetFilterMode(1, 1);
    texture->SetData(rgba.data(), 1, 1, 1);
    EXPECT_TRUE(texture->EnsureGPUObject());
    m_draw->ProcessEvents();
    return texture;
  }

  // The colour in the middle of each row slot of the frame drawn now.
  std::vector<Colour> Rows(CQXSceneManager& manager, const char* png) {
    for (int pass = 0; pass < 3; ++pass) manager.Update(false, true);
    manager.Draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> rgba = m_gl->ReadPixels();
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(png)));
    std::vector<Colour> rows;
    for (int slot = 0; slot < static_cast<int>(kHeight / kRowHeight); ++slot) {
      // Sampling mid-row keeps clear of the edges between rows: slot 1 gives y = 1 * 50 + 25 = 75.
      const auto y = static_cast<size_t>(slot * static_cast<int>(kRowHeight) + static_cast<int>(kRowHeight) / 2);
      // Four bytes per pixel, row by row: for y = 75 the offset is (75 * 400 + 200) * 4 = 120800.
      const uint8_t* pixel = &rgba[(y * kWidth + kWidth / 2) * 4];
      rows.push_back({pixel[0], pixel[1], pixel[2]});
    }
    return rows;
  }
};

TEST_F(DataModelListGL, RowsInsertedRemovedAndReplacedInTheModelShowInTheNextFrame) {
  // Declared first, so it is destroyed last, after the textures, rows and manager that follow it.
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  std::unique_ptr<CQXSurface> surface = qxtest::MakeRendererSurface(kWidth, kHeight);
  ASSERT_NE(surface, nullptr);
  {
    qxtest::LogCapture log;
    ASSERT_TRUE(m_renderer->Init(surface.get()));
  }
  auto manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  auto scene = std::make_unique<CQXSceneNode>("scene");
  scene->SetSceneManager(manager.get());
  scene->SetSize(glm::vec3(kWidth, kHeight, 0.0f));
  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kWidth, kHeight));
  target->SetClearColor(CQXColor(0.5f, 0.5f, 0.5f, 1.0f));
  scene->SetRenderTarget(target);
  auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
  camera->SetSceneManager(manager.get());
  camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
  scene->AddChild(std::move(camera));

  std::vector<std::shared_ptr<CQXAssetTextureRaw>> textures;
  for (const Colour& colour : kColours) textures.push_back(Texture(colour));
  CQXAbstractDataModel model(0, 1);
  // These rows go in before ModelRows connects, so no signal reaches it while its adapter pointer
  // is null; the list picks them up through GetItemCount.
  for (int colour : {0, 1, 2}) ASSERT_TRUE(model.GetRootItem()->AppendRowWithItem(ColourItem(colour)));
  auto row = std::make_shared<qxtest::ItemTemplate>("row", static_cast<float>(kWidth), kRowHeight);
  ModelRows rows(model, qxtest::AssetOf(row, "row.layout"), textures);

  auto description = std::make_shared<qxtest::ItemTemplate>("list", static_cast<float>(kWidth),
                                                            static_cast<float>(kHeight), "CQXListView");
  // Without spacing, row n starts at n * 50, which is where Rows expects to find it.
  description->properties = {{"layout", "CQXColumnLayout"}, {"spacing", "0"}};
  auto list = std::make_unique<CQXListView>();
  list->SetName("list");
  ASSERT_TRUE(list->BuildTree(manager.get(), qxtest::AssetOf(description, "list.layout"), 0));
  ASSERT_TRUE(list->Init());
  auto adapter = std::make_unique<CQXDelegatingViewAdapter>(&rows, nullptr);
  // The pointer is taken before the move below, which leaves the local unique_ptr empty.
  rows.adapter = adapter.get();
  list->SetAdapter(std::move(adapter));
  scene->AddChild(std::move(list));
  std::unique_ptr<CQXSceneNode> owned(std::move(scene));
  ASSERT_TRUE(manager->AddScene("main", owned, 0, false, nullptr));
  ASSERT_TRUE(manager->StageScene("main"));

  const Colour red = kColours[0], green = kColours[1], blue = kColours[2], yellow = kColours[3], white = kColours[4];
  EXPECT_EQ(Rows(*manager, "model_list_initial.png"), (std::vector<Colour>{red, green, blue, kClear, kClear, kClear}));
  // Inserting yellow at index 1 pushes green and blue down one slot and leaves red where it was.
  ASSERT_TRUE(model.GetRootItem()->InsertRowWithItem(1, ColourItem(3)));
  EXPECT_EQ(Rows(*manager, "model_list_inserted.png"), (std::vector<Colour>{red, yellow, green, blue, kClear, kClear}));
  ASSERT_TRUE(model.RemoveRow(0, CQXDataModelIndex()));
  EXPECT_EQ(Rows(*manager, "model_list_removed.png"),
            (std::vector<Colour>{yellow, green, blue, kClear, kClear, kClear}));
  // Row 2 is blue after the removal. Replacing it with white keeps the row count at three, so the
  // slots below stay clear.
  ASSERT_TRUE(model.GetRootItem()->SetItem(2, 0, ColourItem(4)));
  EXPECT_EQ(Rows(*manager, "model_list_replaced.png"),
            (std::vector<Colour>{yellow, green, white, kClear, kClear, kClear}));
  // Taking the scene apart releases the list's items through the rows: the manager goes first.
  manager.reset();
}

}  // namespace qxdatamodellisttest
