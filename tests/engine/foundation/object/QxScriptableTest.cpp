/*
 * Checks the two-way link between an engine object and the binding that ties it to a scripting
 * host, and which side deletes the object. A test creates a PlainObject on the heap, TestContext
 * wraps it in a TestBinding, and then either the object or the binding is destroyed first.
 * PlainObject writes to a Trace outside itself, so its destruction can still be read afterwards. A
 * binding made by CreateBinding has to go back through DestroyBinding, whichever side went first.
 * The first test needs no binding and checks runtime type records instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"

namespace {

// Reports its destruction and the binding it still pointed at while being destroyed.
class PlainObject : public CQXScriptableObject {
 public:
  // Must outlive the object that writes to it, because the destructor stores through the pointer;
  // the tests declare it before they create the object.
  struct Trace {
    bool destroyed = false;
    CQXBindingImplementation* bindingAtDestruction = nullptr;
  };
  explicit PlainObject(Trace* trace) : m_trace(trace) {}
  ~PlainObject() override {
    m_trace->destroyed = true;
    // This body runs before the base class destructor, so it sees the binding as it stands before
    // the base part of the object is torn down.
    m_trace->bindingAtDestruction = GetBinding();
  }

 private:
  Trace* m_trace;
};

class TypedObject : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(TypedObject, QX_RTTI_INSTANTIABLE)
};

class TypedChild : public TypedObject {
  QX_RTTI_SCRIPTABLE_CLASS(TypedChild, QX_RTTI_INSTANTIABLE, TypedObject)
};

// A scripting host in miniature: its host value is an int of the binding's own.
class TestBinding : public CQXBindingImplementation {
 public:
  TestBinding(CQXScriptableObject* object, bool owns) { Attach(object, owns); }
  bool CreateHostValue() override {
    SetHostValue(&m_value);
    return true;
  }
  void ReleaseHostValue() override { SetHostValue(nullptr); }
  // Records the value before passing it on to the base class. Attaching makes no such call: after
  // one deletion the tests find exactly one entry.
  void SetObjectValid(bool valid) override {
    validCalls.push_back(valid);
    CQXBindingImplementation::SetObjectValid(valid);
  }
  std::vector<bool> validCalls;

 private:
  int m_value = 0;
};

class TestContext : public CQXBindingContext {
 public:
  // The binding is attached in its constructor, then gets its context and its host value, so
  // callers receive it ready for use. It must end in DestroyBinding on the same context.
  TestBinding* CreateBinding(CQXScriptableObject* object, bool ownsObject) override {
    auto* binding = new TestBinding(object, ownsObject);
    binding->SetContext(this);
    binding->CreateHostValue();
    return binding;
  }
  void DestroyBinding(CQXBindingImplementation* binding) override {
    // The host value is let go first, while the binding is still a complete TestBinding and its
    // m_value still exists.
    binding->ReleaseHostValue();
    delete binding;
  }
};

}  // namespace

TEST(ScriptableTest, ObjectsAnswerTheirRecord) {
  PlainObject::Trace trace;
  PlainObject plain(&trace);
  TypedObject typed;
  TypedChild child;
  EXPECT_EQ(plain.GetRuntimeTypeInfo(), nullptr);
  EXPECT_EQ(typed.GetRuntimeTypeInfo(), &TypedObject::GetClassTypeInfo());
  // Going through a base pointer shows that the record follows the dynamic type, not the static
  // one.
  CQXScriptableObject* asBase = &child;
  EXPECT_EQ(asBase->GetRuntimeTypeInfo(), &TypedChild::GetClassTypeInfo());
  EXPECT_EQ(QxRuntimeCast<TypedObject>(&child), &child);
  // A parent is not one of its children, so casting down an object that really is a TypedObject
  // gives null.
  EXPECT_EQ(QxRuntimeCast<TypedChild>(&typed), nullptr);
}

TEST(ScriptableTest, DestroyingABindingDeletesOnlyAnObjectItOwns) {
  TestContext context;
  for (const bool owns : {true, false}) {
    SCOPED_TRACE(owns ? "owned" : "not owned");
    PlainObject::Trace trace;
    auto* object = new PlainObject(&trace);
    TestBinding* binding = context.CreateBinding(object, owns);
    EXPECT_EQ(object->GetBinding(), binding);
    EXPECT_EQ(binding->GetObject(), object);
    EXPECT_EQ(binding->OwnsObject(), owns);
    EXPECT_TRUE(binding->IsObjectValid());
    EXPECT_EQ(binding->GetContext(), &context);
    EXPECT_NE(binding->GetHostValue(), nullptr);

    context.DestroyBinding(binding);
    EXPECT_EQ(trace.destroyed, owns);
    if (owns) {
      // The binding let go of the object before deleting it: nothing points back at it.
      EXPECT_EQ(trace.bindingAtDestruction, nullptr);
    } else {
      EXPECT_EQ(object->GetBinding(), nullptr);
      // A binding that does not own its object leaves it alive, so the test has to delete it here.
      delete object;
    }
  }
}

TEST(ScriptableTest, ObjectDestroyedFirstClearsItsBinding) {
  PlainObject::Trace unboundTrace;
  // An object that never had a binding must be destructible too.
  delete new PlainObject(&unboundTrace);
  EXPECT_TRUE(unboundTrace.destroyed);

  TestContext context;
  PlainObject::Trace trace;
  auto* object = new PlainObject(&trace);
  TestBinding* binding = context.CreateBinding(object, false);
  delete object;
  EXPECT_EQ(binding->GetObject(), nullptr);
  EXPECT_FALSE(binding->IsObjectValid());
  // Deleting the object told the binding exactly once that it is no longer valid.
  EXPECT_EQ(binding->validCalls, std::vector<bool>{false});
  // Destroying the binding now touches no object (the sanitizers would see it).
  context.DestroyBinding(binding);
}

TEST(ScriptableTest, ReleaseObjectHandsAnOwnedObjectToTheCaller) {
  TestContext context;
  PlainObject::Trace trace;
  auto* object = new PlainObject(&trace);
  TestBinding* binding = context.CreateBinding(object, true);

  std::unique_ptr<CQXScriptableObject> released = binding->ReleaseObject();
  EXPECT_EQ(released.get(), object);
  EXPECT_FALSE(binding->OwnsObject());
  EXPECT_EQ(binding->validCalls, std::vector<bool>{true});
  // Giving up ownership does not cut the link: the binding still points at the object and will
  // notice its deletion below.
  EXPECT_EQ(binding->GetObject(), object);
  // Not owned any more: nothing to hand out, nothing changes.
  EXPECT_EQ(binding->ReleaseObject(), nullptr);
  EXPECT_EQ(binding->validCalls.size(), 1u);

  released.reset();
  EXPECT_TRUE(trace.destroyed);
  EXPECT_FALSE(binding->IsObjectValid());
  context.DestroyBinding(binding);
}

TEST(ScriptableTest, GetSharedObjectMovesOwnershipIntoTheSharedPointer) {
  TestContext context;
  PlainObject::Trace trace;
  auto* object = new PlainObject(&trace);
  TestBinding* binding = context.CreateBinding(object, true);

  std::shared_ptr<CQXScriptableObject>& shared = binding->GetSharedObject();
  EXPECT_EQ(shared.get(), object);
  EXPECT_EQ(binding->GetObject(), object);
  // The same shared pointer comes back on each call, by reference, so a second call creates no
  // second owner.
  EXPECT_EQ(&binding->GetSharedObject(), &shared);
  // The binding neither deletes nor releases the object any more: the shared pointer owns it.
  EXPECT_EQ(binding->ReleaseObject(), nullptr);
  // This copy keeps the object alive: destroying the binding drops the binding's own share, and
  // the reference above must not be used after that.
  std::shared_ptr<CQXScriptableObject> held = shared;
  context.DestroyBinding(binding);
  EXPECT_FALSE(trace.destroyed);
  EXPECT_EQ(object->GetBinding(), nullptr);
  held.reset();
  EXPECT_TRUE(trace.destroyed);
}

TEST(ScriptableTest, SharingAnObjectTheEngineOwnsLeavesItTheEngines) {
  // A node the scene tree owns, handed to the host shared: the tree deletes it, exactly once.
  TestContext context;
  PlainObject::Trace trace;
  auto* object = new PlainObject(&trace);
  TestBinding* binding = context.CreateBinding(object, false);
  // The object was attached as not owned, so this shared pointer must not delete it; otherwise the
  // delete below would be the second one.
  EXPECT_EQ(binding->GetSharedObject().get(), object);
  delete object;
  EXPECT_TRUE(trace.destroyed);
  EXPECT_EQ(binding->GetObject(), nullptr);
  EXPECT_FALSE(binding->GetSharedObject());
  EXPECT_FALSE(binding->IsObjectValid());
  context.DestroyBinding(binding);
}
