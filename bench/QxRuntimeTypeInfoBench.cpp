// The type registry's hot paths: IsA and Cast against the compiler's dynamic_cast, and name lookups
// in a registry of realistic size. The program counts every global operator new so the lookup by
// NUL-terminated name can show that it allocates nothing.

#include <benchmark/benchmark.h>

#include "QxBenchAllocationCounter.h"
#include "foundation/object/QxRuntimeTypeInfo.h"

namespace {

// The virtual destructor makes the class polymorphic, which dynamic_cast needs. The data member,
// like those of the mixins, gives each base storage of its own inside BenchLeaf.
class BenchRoot {
  QX_RTTI_CLASS(BenchRoot, QX_RTTI_INSTANTIABLE)
 public:
  virtual ~BenchRoot() = default;
  int root = 0;
};

class BenchMid : public BenchRoot {
  QX_RTTI_CLASS(BenchMid, QX_RTTI_INSTANTIABLE, BenchRoot)
};

class BenchMixinA {
  QX_RTTI_CLASS(BenchMixinA, QX_RTTI_INSTANTIABLE)
 public:
  virtual ~BenchMixinA() = default;
  int a = 0;
};

class BenchMixinB {
  QX_RTTI_CLASS(BenchMixinB, QX_RTTI_INSTANTIABLE)
 public:
  virtual ~BenchMixinB() = default;
  int b = 0;
};

// The root is reached last: through the third base, two levels up.
class BenchLeaf : public BenchMixinA, public BenchMixinB, public BenchMid {
  // The macro sees only its arguments, so this list has to repeat the C++ bases.
  QX_RTTI_CLASS(BenchLeaf, QX_RTTI_INSTANTIABLE, BenchMixinA, BenchMixinB, BenchMid)
};

// Not a base of BenchLeaf, so it serves as the target of the miss cases, where no path through the
// bases can end early.
class BenchUnrelated {
  QX_RTTI_CLASS(BenchUnrelated, QX_RTTI_INSTANTIABLE)
 public:
  virtual ~BenchUnrelated() = default;
};

// Names of the size and shape the engine registers, to fill the registry.
// clang-format 14 re-wraps this list differently on every run.
// clang-format off
#define QX_BENCH_CLASSES(X)                                                                       \
  X(CQXEventTarget)                                                                               \
  X(CQXSceneNode)                                                                                 \
  X(CQXView) X(CQXLayout) X(CQXTimeline) X(CQXAsset) X(CQXMaterial) X(CQXMesh) X(CQXViewTemplate) \
      X(CQXTimeInterpolator) X(CQXLinearInterpolator) X(CQXEaseInInterpolator)                    \
          X(CQXEaseOutInterpolator) X(CQXFocusEngine) X(CQXGridFocusEngine) X(CQXListFocusEngine) \
              X(CQXDevWidget) X(CQXDevPanel) X(CQXImageView) X(CQXTextView) X(CQXRectView)        \
                  X(CQXListView) X(CQXGridView) X(CQXScrollView) X(CQXVideoView) X(CQXFlexLayout) \
                      X(CQXStackLayout) X(CQXLayoutConfig) X(CQXBitmapAsset) X(CQXFontAsset)      \
                          X(CQXShaderAsset) X(ReactComponent) X(ReactView) X(ReactText)           \
                              X(ReactRawText) X(ReactImage) X(ReactScrollView) X(ReactTextInput)  \
                                  X(ReactModal) X(ReactActivityIndicator) X(ReactVirtualText)     \
                                      X(ReactVideo) X(ReactSafeAreaView) X(ReactFlatListCell)     \
                                          X(CQXNPatchView) X(CQXParticleView) X(CQXOverlay)       \
                                              X(CQXPlayerView)
// clang-format on

#define QX_BENCH_DECLARE(Name)                           \
  class Name : public BenchRoot {                        \
    QX_RTTI_CLASS(Name, QX_RTTI_INSTANTIABLE, BenchRoot) \
  };
// The list is expanded twice: here to declare the classes, and below to register them. The unnamed
// namespace keeps these engine-like names local to this translation unit.
QX_BENCH_CLASSES(QX_BENCH_DECLARE)

}  // namespace

#define QX_BENCH_REGISTER(Name) QX_RTTI_REGISTER(Name);
// Registration stands at global scope but still finds the unnamed namespace's classes. A header
// that declared one of these names globally would make the use ambiguous.
QX_BENCH_CLASSES(QX_BENCH_REGISTER)
QX_RTTI_REGISTER(BenchRoot);
QX_RTTI_REGISTER(BenchMid);
QX_RTTI_REGISTER(BenchMixinA);
QX_RTTI_REGISTER(BenchMixinB);
QX_RTTI_REGISTER(BenchLeaf);

namespace {

// The record and object are hidden from the optimiser so every iteration does the real walk.
void BM_IsA_Registry(benchmark::State& state) {
  const CQXRuntimeTypeInfo* record = &BenchLeaf::GetClassTypeInfo();
  // Argument 1 asks for BenchRoot, a base two levels up, and argument 0 for a class that is not a
  // base at all.
  const CQXRuntimeTypeInfo* target =
      state.range(0) != 0 ? &BenchRoot::GetClassTypeInfo() : &BenchUnrelated::GetClassTypeInfo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(record);
    benchmark::DoNotOptimize(target);
    benchmark::DoNotOptimize(record->IsA(target));
  }
}
BENCHMARK(BM_IsA_Registry)->ArgName("hit")->Arg(1)->Arg(0);

void BM_IsA_DynamicCast(benchmark::State& state) {
  BenchLeaf leaf;
  // Starting from a mixin makes this a cast across the hierarchy, which has to be resolved at run
  // time; from a BenchLeaf pointer the compiler would know the way to BenchRoot statically.
  BenchMixinA* object = &leaf;
  const bool hit = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(object);
    // dynamic_cast takes its target type at compile time, so the two cases need separate branches
    // where the registry version just swaps a pointer.
    if (hit) {
      benchmark::DoNotOptimize(dynamic_cast<BenchRoot*>(object) != nullptr);
    } else {
      benchmark::DoNotOptimize(dynamic_cast<BenchUnrelated*>(object) != nullptr);
    }
  }
}
BENCHMARK(BM_IsA_DynamicCast)->ArgName("hit")->Arg(1)->Arg(0);

void BM_Cast_Registry(benchmark::State& state) {
  BenchLeaf leaf;
  void* object = &leaf;
  const CQXRuntimeTypeInfo* record = &BenchLeaf::GetClassTypeInfo();
  const CQXRuntimeTypeInfo* target = &BenchRoot::GetClassTypeInfo();
  // The compiler's own conversion gives the expected address. In the usual layout BenchRoot lies
  // behind both mixins, so a Cast that returned its input unchanged would fail here instead of
  // posting a good time.
  if (record->Cast(target, object) != static_cast<BenchRoot*>(&leaf)) {
    state.SkipWithError("Cast returned the wrong subobject");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(record);
    benchmark::DoNotOptimize(object);
    benchmark::DoNotOptimize(record->Cast(target, object));
  }
}
BENCHMARK(BM_Cast_Registry);

void BM_Cast_DynamicCast(benchmark::State& state) {
  BenchLeaf leaf;
  BenchMixinA* object = &leaf;
  for (auto _ : state) {
    benchmark::DoNotOptimize(object);
    benchmark::DoNotOptimize(dynamic_cast<BenchRoot*>(object));
  }
}
BENCHMARK(BM_Cast_DynamicCast);

// Reports allocations per lookup; a lookup by NUL-terminated name that allocates is an error.
void FindByNameWithoutAllocating(benchmark::State& state, const char* name, bool expectFound) {
  // This untimed lookup proves the expected outcome and also takes any first-call set-up out of
  // the count.
  if ((CQXRuntimeTypeInfo::FindByName(name) != nullptr) != expectFound) {
    state.SkipWithError("unexpected lookup result");
    return;
  }
  const long long before = qxbench::AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(CQXRuntimeTypeInfo::FindByName(name));
  }
  // Taken before the counters are filled, because adding entries to that map allocates.
  const long long allocations = qxbench::AllocationCount() - before;
  state.counters["allocs/lookup"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["registered"] = static_cast<double>(CQXRuntimeTypeInfo::GetRegistry().size());
  // Compares the raw total, so a single allocation in a million lookups fails the run even though
  // the average would print as almost 0.
  if (allocations != 0) {
    state.SkipWithError("FindByName(const char*) allocated");
  }
}

void BM_FindByName_CString_Hit(benchmark::State& state) {
  FindByNameWithoutAllocating(state, "CQXTimeInterpolator", true);
}
BENCHMARK(BM_FindByName_CString_Hit);

void BM_FindByName_CString_Miss(benchmark::State& state) {
  // Differs from a registered name only in the case of its last letter, so neither the length nor
  // the first 18 characters tell them apart.
  FindByNameWithoutAllocating(state, "CQXTimeInterpolatoR", false);
}
BENCHMARK(BM_FindByName_CString_Miss);

// For contrast: what every lookup would cost if the registry could only compare whole strings.
void BM_FindByName_StringKey(benchmark::State& state) {
  const char* name = "CQXTimeInterpolator";
  const long long before = qxbench::AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(name);
    // The temporary string is built anew in every turn, so its cost is part of the lookup.
    // Allocations are only reported here, not treated as an error.
    benchmark::DoNotOptimize(CQXRuntimeTypeInfo::FindByName(CQXString(name)));
  }
  state.counters["allocs/lookup"] =
      benchmark::Counter(static_cast<double>(qxbench::AllocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindByName_StringKey);

}  // namespace
