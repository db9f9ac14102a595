/*
 * Exercises the link between a scriptable object and its binding: whichever of the two goes first,
 * the other must not keep a stale pointer, and ownership can pass from the binding to a caller or
 * a shared pointer. Objects report their destruction through a flag and a static outside
 * themselves, so both can be read once the object is gone. Type records are checked through base
 * pointers and casts.
 */
#include <gtest/gtest.h>

#include "foundation/QxRuntimeTypeInfo.h"
#include "foundation/QxScriptable.h"

namespace {

class PlainObject : public CQXScriptableObject {
 public:
  explicit PlainObject(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~PlainObject() override {
    // Read inside the destructor to show whether the binding had already let go when it deleted
    // the object.
    bindingAtDestruction = GetBinding();
    if (m_destroyed != nullptr) {
      *m_destroyed = true;
    }
  }
  static inline CQXBindingImplementation* bindingAtDestruction = nullptr;

 private:
  bool* m_destroyed;
};

class TypedObject : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(TypedObject, QX_RTTI_INSTANTIABLE)
};

class TypedChild : public TypedObject {
  QX_RTTI_SCRIPTABLE_CLASS(TypedChild, QX_RTTI_INSTANTIABLE, TypedObject)
};

// What a scripting host would derive.
class HostBinding : public CQXBindingImplementation {
 public:
  HostBinding(CQXScriptableObject* object, bool owns) { Attach(object, owns); }
};

}  // namespace

TEST(ScriptableTest, ObjectsAnswerTheirRecord) {
  PlainObject plain;
  TypedObject typed;
  TypedChild child;
  EXPECT_EQ(plain.GetRuntimeTypeInfo(), nullptr);
  EXPECT_EQ(typed.GetRuntimeTypeInfo(), &TypedObject::GetClassTypeInfo());
  CQXScriptableObject* asBase = &child;
  EXPECT_EQ(asBase->GetRuntimeTypeInfo(), &TypedChild::GetClassTypeInfo());
  EXPECT_EQ(QxRuntimeCast<TypedObject>(&child), &child);
  EXPECT_EQ(QxRuntimeCast<TypedChild>(&typed), nullptr);
}

TEST(ScriptableTest, BindingThatOwnsItsObjectDeletesIt) {
  bool destroyed = false;
  auto* object = new PlainObject(&destroyed);
  {
    HostBinding binding(object, true);
    EXPECT_EQ(object->GetBinding(), &binding);
    EXPECT_EQ(binding.GetObject(), object);
    EXPECT_TRUE(binding.IsObjectValid());
    // Seeded with a non-null value, so the null expected below can only come from the destructor.
    PlainObject::bindingAtDestruction = &binding;
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(PlainObject::bindingAtDestruction, nullptr);
}

TEST(ScriptableTest, ObjectDestroyedFirstInvalidatesItsBinding) {
  auto object = std::make_unique<PlainObject>();
  HostBinding binding(object.get(), false);
  object.reset();
  EXPECT_EQ(binding.GetObject(), nullptr);
  EXPECT_FALSE(binding.IsObjectValid());

  PlainObject unbound;
  PlainObject copy(unbound);
  EXPECT_EQ(copy.GetBinding(), nullptr);
}

TEST(ScriptableTest, OwnershipMovesToTheCallerOrIntoASharedPointer) {
  bool destroyed = false;
  auto* object = new PlainObject(&destroyed);
  HostBinding binding(object, true);
  std::unique_ptr<CQXScriptableObject> released = binding.ReleaseObject();
  EXPECT_EQ(released.get(), object);
  EXPECT_FALSE(binding.OwnsObject());
  // Ownership is gone after the first release, so a second one yields null, though the binding
  // still points at the object.
  EXPECT_EQ(binding.ReleaseObject(), nullptr);
  EXPECT_EQ(binding.GetObject(), object);

  std::shared_ptr<CQXScriptableObject>& shared = binding.GetSharedObject();
  // The shared pointer manages the object now; without this release both pointers would delete it.
  released.release();
  EXPECT_EQ(shared.get(), object);
  EXPECT_EQ(binding.GetObject(), object);
  EXPECT_EQ(&binding.GetSharedObject(), &shared);
  std::shared_ptr<CQXScriptableObject> held = shared;
  EXPECT_FALSE(destroyed);
  held.reset();
  EXPECT_FALSE(destroyed);  // the binding still shares it
}
