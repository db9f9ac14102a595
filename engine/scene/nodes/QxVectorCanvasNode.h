#pragma once
// A scene node that draws vector shapes: groups with their own transform and opacity, repeaters,
// rectangles, ellipses and Bézier paths, filled or stroked with plain colours or linear and radial
// gradients. The node holds an ordered list of shape commands (qorvex_private, in
// scene/nodes/QxVectorCanvasCommands.h) and plays it into a vector context drawn by the engine
// renderer. The composition builder fills the list through the Add… operations; timelines animate
// the commands through SetShapeProperty.
//
// The first draw after a change tessellates every command; later draws only replay what that
// draw recorded, until Invalidate (or a change of the node's opacity, world transform or size).
//
// Threads: the main thread only, like every scene node; Draw runs on it from the renderer's walk
// of the draw list.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/value/QxColor.h"
#include "scene/node/QxSceneNode.h"

class CQXVariant;
class CQXVgContext;

class CQXVectorCanvasNode : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXVectorCanvasNode, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  class ShapeCommand;
  using CommandList = std::vector<std::unique_ptr<ShapeCommand>>;

  // Where a play of the list stands. A repeater plays its own block and moves position to the
  // block's last command; a group whose state cannot be saved moves it past its closing command.
  struct Cursor {
    CommandList::const_iterator position;
    CommandList::const_iterator end;
    // Set once a nesting overflow was reported in this play, so a deep repeater logs it once.
    bool overflowReported = false;
    // How many times the enclosing repeaters draw what is at position: their copies multiplied.
    int32_t enclosingCopies = 1;
    // Set once a repeater was cut to the copies its enclosing ones leave, so that is logged once.
    bool copiesCutReported = false;
  };

  // The polymorphic base of the commands. id: the composition shape element that made the
  // command (the sub-target id timeline tracks name), −1 when no track can address it.
  class ShapeCommand {
   public:
    explicit ShapeCommand(int32_t commandId = -1) : id(commandId) {}
    virtual ~ShapeCommand() = default;
    ShapeCommand(const ShapeCommand&) = delete;
    ShapeCommand& operator=(const ShapeCommand&) = delete;

    // Plays the command into ctx; opacities is the running alpha stack, never popped below one.
    virtual void Execute(CQXVgContext& ctx, std::vector<float>& opacities, Cursor& cursor) = 0;
    virtual CQXString GetDescription() const = 0;
    // 0 PushRepeater, 1 PopRepeater, 2 PushGroup, 3 everything else.
    virtual int32_t GetKind() const { return 3; }
    // True when the command has the property of the timeline track type.
    virtual bool SetProperty(uint8_t /*trackType*/, const CQXVariant& /*value*/) { return false; }

    int32_t id;
  };

  // A path vertex; the tangents are relative to the position.
  struct PathVertex {
    glm::vec2 position{0.0f};
    glm::vec2 inTangent{0.0f};
    glm::vec2 outTangent{0.0f};
  };

  // Repeater copies beyond this are not drawn, nor, where repeaters nest, beyond this in all (the
  // copies of each multiplied): a composition or an animated copy count cannot make one draw run
  // away.
  static constexpr int32_t kMaxRepeaterCopies = 1000;

  explicit CQXVectorCanvasNode(const CQXString& name = CQXString());
  ~CQXVectorCanvasNode() override;

  bool Init() override;

  // ---- Building the list (scale and opacity as factors, angles of skew in radians) ----
  void AddPushGroup(const glm::vec2& position, const glm::vec2& scale, float rotation, float opacity, int32_t id);
  // skew: (skew, skew axis) in radians.
  void AddPushGroup(const glm::vec2& anchor, const glm::vec2& position, const glm::vec2& scale, float rotation,
                    float opacity, const glm::vec2& skew, bool axisSkew, int32_t id);
  // Removes an empty group's PushGroup instead of closing it.
  void AddPopGroup();
  void AddPushRepeater(const glm::vec2& anchor, float copies, float offset, const glm::vec2& position, float rotation,
                       float startOpacity, const glm::vec2& scale, float endOpacity, bool below, int32_t id);
  // Closes the innermost open repeater; an empty repeater is removed instead.
  void AddPopRepeater();
  void AddBeginPath();
  // winding 1 reverses the sub-path last added (it becomes a hole).
  void AddSetWinding(int32_t winding, int32_t id);
  void AddRectangle(const glm::vec2& position, const glm::vec2& size, bool centred, float roundness, int32_t id);
  void AddEllipse(const glm::vec2& centre, const glm::vec2& radii, int32_t id);
  void AddPath(std::vector<PathVertex>&& vertices, bool closed, int32_t id);
  void AddFill(const CQXColor& color, int32_t id);
  void AddLinearGradientFill(const CQXColor& startColor, const CQXColor& endColor, const glm::vec2& startPoint,
                             const glm::vec2& endPoint, int32_t id);
  void AddRadialGradientFill(const CQXColor& startColor, const CQXColor& endColor, const glm::vec2& centre,
                             float innerRadius, float outerRadius, int32_t id);
  // lineCap 0 butt, 1 round, 2 square; lineJoin 0 miter, 1 round, 2 bevel.
  void AddStroke(const CQXColor& color, uint8_t lineCap, uint8_t lineJoin, float width, float miterLimit, int32_t id);
  void AddLinearGradientStroke(const CQXColor& startColor, const CQXColor& endColor, const glm::vec2& startPoint,
                               float width, float miterLimit, const glm::vec2& endPoint, uint8_t lineCap,
                               uint8_t lineJoin, int32_t id);
  void AddRadialGradientStroke(const CQXColor& startColor, const CQXColor& endColor, const glm::vec2& centre,
                               float width, float miterLimit, float innerRadius, float outerRadius, uint8_t lineCap,
                               uint8_t lineJoin, int32_t id);

  size_t GetCommandCount() const;
  // Null past the end.
  const ShapeCommand* GetCommand(size_t index) const;
  // Destroys every command and binding.
  void Clear();

  // Applies a timeline value of the track type to every command made for id; unknown ids and
  // types are ignored.
  void SetShapeProperty(uint8_t trackType, int32_t id, const CQXVariant& value);
  // The next draw tessellates again.
  void Invalidate();
  // True when the recorded frame matches the commands.
  bool IsBuilt() const;

  // Plays the list; called by the renderer through the draw-list callback.
  void Draw();
  // Paths may reach anywhere: a frame that changes the canvas is redrawn whole.
  CQXAABB GetDrawDamageBox() const override { return CQXAABB(); }
  // Plays every command into ctx inside a frame the caller began, starting at global alpha alpha.
  void Play(CQXVgContext& ctx, float alpha);

 protected:
  // The canvas draws through a callback in its mesh's place, inside its own render target.
  void AppendOwnDrawing(CQXDrawList& drawList) override;
  void OnPreUpdateInternal() override;
  void OnSizeChangedInternal() override;

 private:
  struct Impl;
  void AddCommand(std::unique_ptr<ShapeCommand> command, bool registerId);
  void RemoveLastCommand();

  std::unique_ptr<Impl> m_impl;
};
