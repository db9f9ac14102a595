/*
 * Keeps a node's ordered list of shape commands and plays it into a NanoVG context when the
 * renderer reaches the node in the draw list. The builder calls append commands and bind most of
 * them to their ids, and SetShapeProperty uses those bindings to pass animated values to the
 * commands. All drawing state sits in Impl, where the built flag decides whether Draw plays the
 * list again or only redraws the recorded frame. Push and pop calls must arrive in nesting order,
 * because closing a group or repeater looks back at what the list already holds.
 */
#include "scene/nodes/QxVectorCanvasNode.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxNanoVG.h"
#include "scene/nodes/QxVectorCanvasCommands.h"
#include "scene/utility/QxSceneNodeUtility.h"

QX_RTTI_REGISTER(CQXVectorCanvasNode);

namespace {

constexpr const char* kVectorCanvasNodeTag = "CQXVectorCanvasNode";

// The commands one shape-element id addresses: one, or several once a second one arrives.
struct Binding {
  // Raw pointers into the command list, which owns the objects. Either single is set and several
  // is empty, or single is null and several holds at least two.
  CQXVectorCanvasNode::ShapeCommand* single = nullptr;
  std::vector<CQXVectorCanvasNode::ShapeCommand*> several;
};

}  // namespace

struct CQXVectorCanvasNode::Impl {
  CommandList commands;
  std::map<int32_t, Binding> bindings;
  // The alpha stack of a play, kept here so that its storage is reused from one play to the next.
  std::vector<float> opacities;
  std::function<void()> drawCallback;
  QxNanoVGContext context;
  bool built = false;
  // The context could not be made; trying again every frame would only repeat the failure.
  bool contextFailed = false;

  // The bindings go before the commands, since they point at objects that the list destroys.
  ~Impl() {
    QxNanoVGDeleteContext(context);
    drawCallback = nullptr;
    opacities.clear();
    bindings.clear();
    commands.clear();
  }
};

// The callback captures the bare node pointer, so it may run only while the node lives.
CQXVectorCanvasNode::CQXVectorCanvasNode(const CQXString& name) : CQXSceneNode(name), m_impl(std::make_unique<Impl>()) {
  m_impl->drawCallback = [this] { Draw(); };
}

// Defaulted here and not in the header because destroying m_impl needs the complete Impl type.
CQXVectorCanvasNode::~CQXVectorCanvasNode() = default;

bool CQXVectorCanvasNode::Init() { return CQXSceneNode::Init(); }

// An empty canvas adds no callback, so the renderer never reaches Draw through it and no context
// is created for it.
void CQXVectorCanvasNode::AppendOwnDrawing(CQXDrawList& drawList) {
  if (!m_impl->commands.empty()) drawList.AddCallback(m_impl->drawCallback, this);
  CQXSceneNode::AppendOwnDrawing(drawList);
}

void CQXVectorCanvasNode::OnPreUpdateInternal() {
  CQXSceneNode::OnPreUpdateInternal();
  // Draw bakes the world matrix and the composite opacity into the recorded frame, so a change of
  // either makes the recording stale.
  if ((GetUpdateFlags() & (DirtyOpacity | DirtyWorldTransform)) != 0) m_impl->built = false;
}

void CQXVectorCanvasNode::OnSizeChangedInternal() {
  CQXSceneNode::OnSizeChangedInternal();
  m_impl->built = false;
}

// ---- Building the list ----

void CQXVectorCanvasNode::AddCommand(std::unique_ptr<ShapeCommand> command, bool registerId) {
  // Binds the command before the move below hands over ownership. The raw pointer stays good when
  // the list grows, because only the unique_ptrs move. For three commands with id 7, the first
  // goes to single, the second moves both into several and clears single, and the third is
  // appended to several.
  if (registerId) {
    Binding& binding = m_impl->bindings[command->id];
    if (!binding.several.empty()) {
      binding.several.push_back(command.get());
    } else if (binding.single != nullptr) {
      binding.several = {binding.single, command.get()};
      binding.single = nullptr;
    } else {
      binding.single = command.get();
    }
  }
  // The first command makes the canvas draw, which not every caller marks dirty.
  if (m_impl->commands.empty()) WakeDrawChain();
  m_impl->commands.push_back(std::move(command));
}

void CQXVectorCanvasNode::RemoveLastCommand() {
  if (m_impl->commands.empty()) return;
  ShapeCommand* last = m_impl->commands.back().get();
  auto found = m_impl->bindings.find(last->id);
  // The binding must let go of the command before pop_back destroys it. If several held {A, B} and
  // B goes, the one left, A, moves back to single; a binding left with nothing is erased. A
  // command that was never registered is simply not found in its id's binding.
  if (found != m_impl->bindings.end()) {
    Binding& binding = found->second;
    if (binding.single == last) binding.single = nullptr;
    binding.several.erase(std::remove(binding.several.begin(), binding.several.end(), last), binding.several.end());
    if (binding.several.size() == 1) {
      binding.single = binding.several.front();
      binding.several.clear();
    }
    if (binding.single == nullptr && binding.several.empty()) m_impl->bindings.erase(found);
  }
  m_impl->commands.pop_back();
}

void CQXVectorCanvasNode::AddPushGroup(const glm::vec2& position, const glm::vec2& scale, float rotation, float opacity,
                                       int32_t id) {
  AddPushGroup(glm::vec2(0.0f), position, scale, rotation, opacity, glm::vec2(0.0f), false, id);
}

void CQXVectorCanvasNode::AddPushGroup(const glm::vec2& anchor, const glm::vec2& position, const glm::vec2& scale,
                                       float rotation, float opacity, const glm::vec2& skew, bool axisSkew,
                                       int32_t id) {
  auto command = std::make_unique<qorvex_private::PushGroup>(id);
  command->anchor = anchor;
  command->position = position;
  command->scale = scale;
  command->rotation = rotation;
  command->opacity = opacity;
  command->skew = skew.x;
  command->skewAxis = skew.y;
  command->axisSkew = axisSkew;
  AddCommand(std::move(command), true);
}

// A PushGroup in last place means the group is empty. Dropping it also lets an enclosing group
// turn out empty: push A, push B, pop, pop removes B, then A, and leaves nothing behind.
void CQXVectorCanvasNode::AddPopGroup() {
  if (!m_impl->commands.empty() && m_impl->commands.back()->GetKind() == 2) {
    RemoveLastCommand();
    return;
  }
  AddCommand(std::make_unique<qorvex_private::PopGroup>(), false);
}

void CQXVectorCanvasNode::AddPushRepeater(const glm::vec2& anchor, float copies, float offset,
                                          const glm::vec2& position, float rotation, float startOpacity,
                                          const glm::vec2& scale, float endOpacity, bool below, int32_t id) {
  auto command = std::make_unique<qorvex_private::PushRepeater>(id);
  command->anchor = anchor;
  command->copies = copies;
  command->offset = offset;
  command->position = position;
  command->rotation = rotation;
  command->startOpacity = startOpacity;
  command->scale = scale;
  command->endOpacity = endOpacity;
  command->below = below ? 1 : 0;
  AddCommand(std::move(command), true);
}

// Walks back to the innermost repeater still open. Each PopRepeater met raises nesting and the
// PushRepeater belonging to it lowers it again, so closed inner repeaters are skipped.
void CQXVectorCanvasNode::AddPopRepeater() {
  CommandList& commands = m_impl->commands;
  int32_t nesting = 0;
  for (size_t index = commands.size(); index-- > 0;) {
    const int32_t kind = commands[index]->GetKind();
    if (kind == 1) {
      ++nesting;
    } else if (kind == 0 && nesting > 0) {
      --nesting;
    } else if (kind == 0) {
      if (index + 1 == commands.size()) {
        RemoveLastCommand();
        return;
      }
      // The cast relies on kind 0 being returned by PushRepeater alone. The closing command is not
      // in the list yet and will land at commands.size(), so size minus index counts it too: with
      // the repeater at 0 and four commands in the list, the pop lands at 4 and blockLength is 4.
      static_cast<qorvex_private::PushRepeater&>(*commands[index]).blockLength =
          static_cast<int32_t>(commands.size() - index);
      break;
    }
  }
  AddCommand(std::make_unique<qorvex_private::PopRepeater>(), false);
}

// Made without an id, so it is registered under −1. It has no animatable properties and refuses
// any value sent there.
void CQXVectorCanvasNode::AddBeginPath() { AddCommand(std::make_unique<qorvex_private::PushBeginPath>(), true); }

// Takes an id but is not registered, so SetShapeProperty cannot reach it. Any winding other than 1
// leaves the sub-path as it is.
void CQXVectorCanvasNode::AddSetWinding(int32_t winding, int32_t id) {
  auto command = std::make_unique<qorvex_private::SetWinding>(id);
  command->reverse = winding == 1;
  AddCommand(std::move(command), false);
}

void CQXVectorCanvasNode::AddRectangle(const glm::vec2& position, const glm::vec2& size, bool centred, float roundness,
                                       int32_t id) {
  auto command = std::make_unique<qorvex_private::RectanglePath>(id);
  command->position = position;
  command->size = size;
  command->centred = centred;
  command->roundness = roundness;
  AddCommand(std::move(command), true);
}

void CQXVectorCanvasNode::AddEllipse(const glm::vec2& centre, const glm::vec2& radii, int32_t id) {
  auto command = std::make_unique<qorvex_private::EllipsePath>(id);
  command->centre = centre;
  command->radii = radii;
  AddCommand(std::move(command), true);
}

// Takes over the caller's vertices by move; the caller must not rely on their contents afterwards.
void CQXVectorCanvasNode::AddPath(std::vector<PathVertex>&& vertices, bool closed, int32_t id) {
  auto command = std::make_unique<qorvex_private::Path>(id);
  command->vertices = std::move(vertices);
  command->closed = closed;
  AddCommand(std::move(command), true);
}

void CQXVectorCanvasNode::AddFill(const CQXColor& color, int32_t id) {
  auto command = std::make_unique<qorvex_private::Fill>(id);
  command->color = color;
  AddCommand(std::move(command), true);
  // Fills and strokes invalidate the recording themselves. The calls that add groups, repeaters
  // and paths do not, so a path added to a built canvas waits for a paint or another invalidation.
  Invalidate();
}

void CQXVectorCanvasNode::AddLinearGradientFill(const CQXColor& startColor, const CQXColor& endColor,
                                                const glm::vec2& startPoint, const glm::vec2& endPoint, int32_t id) {
  auto command = std::make_unique<qorvex_private::GradientFill>(id);
  command->color = startColor;
  command->SetGradient(0, endColor, startPoint, endPoint);
  AddCommand(std::move(command), true);
  Invalidate();
}

void CQXVectorCanvasNode::AddRadialGradientFill(const CQXColor& startColor, const CQXColor& endColor,
                                                const glm::vec2& centre, float innerRadius, float outerRadius,
                                                int32_t id) {
  auto command = std::make_unique<qorvex_private::GradientFill>(id);
  command->color = startColor;
  // For type 1 the last argument carries radii instead of a point: an inner radius of 10 and an
  // outer one of 50 are stored as endPoint (10, 50). This reading depends on radiiGiven keeping
  // its default of true.
  command->SetGradient(1, endColor, centre, {innerRadius, outerRadius});
  AddCommand(std::move(command), true);
  Invalidate();
}

void CQXVectorCanvasNode::AddStroke(const CQXColor& color, uint8_t lineCap, uint8_t lineJoin, float width,
                                    float miterLimit, int32_t id) {
  auto command = std::make_unique<qorvex_private::Stroke>(id);
  command->color = color;
  // SetStyle wants width and limit before cap and join, unlike this method's own parameters. The
  // numeric types convert silently, so a swapped order would still compile.
  command->SetStyle(width, miterLimit, lineCap, lineJoin);
  AddCommand(std::move(command), true);
  Invalidate();
}

void CQXVectorCanvasNode::AddLinearGradientStroke(const CQXColor& startColor, const CQXColor& endColor,
                                                  const glm::vec2& startPoint, float width, float miterLimit,
                                                  const glm::vec2& endPoint, uint8_t lineCap, uint8_t lineJoin,
                                                  int32_t id) {
  auto command = std::make_unique<qorvex_private::GradientStroke>(id);
  command->color = startColor;
  command->SetGradient(0, endColor, startPoint, endPoint);
  command->SetStyle(width, miterLimit, lineCap, lineJoin);
  AddCommand(std::move(command), true);
  Invalidate();
}

void CQXVectorCanvasNode::AddRadialGradientStroke(const CQXColor& startColor, const CQXColor& endColor,
                                                  const glm::vec2& centre, float width, float miterLimit,
                                                  float innerRadius, float outerRadius, uint8_t lineCap,
                                                  uint8_t lineJoin, int32_t id) {
  auto command = std::make_unique<qorvex_private::GradientStroke>(id);
  command->color = startColor;
  command->SetGradient(1, endColor, centre, {innerRadius, outerRadius});
  command->SetStyle(width, miterLimit, lineCap, lineJoin);
  AddCommand(std::move(command), true);
  Invalidate();
}

size_t CQXVectorCanvasNode::GetCommandCount() const { return m_impl->commands.size(); }

const CQXVectorCanvasNode::ShapeCommand* CQXVectorCanvasNode::GetCommand(size_t index) const {
  return index < m_impl->commands.size() ? m_impl->commands[index].get() : nullptr;
}

// Keeps the vector context, and also a recorded failure to create it, so a refilled canvas does
// not try again.
void CQXVectorCanvasNode::Clear() {
  m_impl->bindings.clear();
  m_impl->commands.clear();
  Invalidate();
}

// ---- Animation and drawing ----

void CQXVectorCanvasNode::SetShapeProperty(uint8_t trackType, int32_t id, const CQXVariant& value) {
  auto found = m_impl->bindings.find(id);
  if (found == m_impl->bindings.end()) return;
  const Binding& binding = found->second;
  bool accepted = false;
  if (binding.single != nullptr) {
    accepted = binding.single->SetProperty(trackType, value);
  } else {
    // SetProperty stands left of the || so that every command gets the value; the other way round,
    // the first acceptance would short-circuit the rest.
    for (ShapeCommand* command : binding.several) accepted = command->SetProperty(trackType, value) || accepted;
  }
  // A value that no command accepts leaves the recording valid and costs no new tessellation.
  if (accepted) Invalidate();
}

void CQXVectorCanvasNode::Invalidate() {
  SetDirtyFlag(DirtySubtree);
  m_impl->built = false;
}

bool CQXVectorCanvasNode::IsBuilt() const { return m_impl->built; }

void CQXVectorCanvasNode::Draw() {
  // The context is created on the first draw and kept for the life of the node.
  if (m_impl->context == nullptr) {
    if (m_impl->contextFailed) return;
    m_impl->context = QxNanoVGCreateContext(GetUniqueName());
    if (m_impl->context == nullptr) {
      m_impl->contextFailed = true;
      QX_LOG(kVectorCanvasNodeTag, CQXLogSeverity::Error, "No vector context for [%s]; the canvas draws nothing",
             GetUniqueName().GetCString());
      return;
    }
  }
  CQXVgContext* ctx = m_impl->context.get();
  if (m_impl->built) {
    QxNanoVGRedraw(ctx);
    return;
  }
  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  ctx->BeginFrame(surface.width, surface.height, 1.0f);
  QxNanoVGSetModelMatrix(ctx, GetWorldMatrix());
  Play(*ctx, GetCompositeOpacity());
  ctx->EndFrame();
  // Set only after the frame has ended, so the redraw branch above always has a complete recording
  // to replay.
  m_impl->built = true;
}

// Leaves built alone, so a caller may play the list into its own context without affecting the
// node's recording.
void CQXVectorCanvasNode::Play(CQXVgContext& ctx, float alpha) {
  ctx.SetGlobalAlpha(alpha);
  std::vector<float>& opacities = m_impl->opacities;
  // Drops whatever the last play left on the stack and makes alpha its bottom entry, matching the
  // global alpha just set.
  opacities.assign(1, alpha);
  const CommandList& commands = m_impl->commands;
  Cursor cursor{commands.begin(), commands.end()};
  // Execute may move the cursor itself: a repeater leaves it on the last command of its block, and
  // the increment then steps to the one after. The list must not change during a play, since the
  // cursor holds iterators into it.
  for (; cursor.position != commands.end(); ++cursor.position) (*cursor.position)->Execute(ctx, opacities, cursor);
}
