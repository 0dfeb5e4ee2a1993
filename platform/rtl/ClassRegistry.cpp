/*
 * Keeps one process-wide map from class name to class reference, guarded by a mutex: RegisterClass
 * fills it, UnRegisterClass and UnRegisterAllClasses empty it, and GetClass and FindClass read it.
 * Class references answer inheritance by walking their parent chain and create objects through
 * their factory. The map holds only pointers, so a reference must outlive its registration.
 */
#include "platform/rtl/ClassRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/rtl/Exceptions.h"

namespace {

// Registrations happen at library start-up; the lock only keeps a stray second thread safe.
std::mutex g_lock;

// A function-local static exists from its first use, so registrations made during other files'
// static initialisation still find it.
std::map<std::string, const TPersistentClass*>& Registry() {
  static std::map<std::string, const TPersistentClass*> registry;
  return registry;
}

}  // namespace

bool TPersistentClass::InheritsFrom(const TPersistentClass* ancestor) const {
  // Starts at this class, so a class inherits from itself; a null ancestor is never matched.
  for (const TPersistentClass* c = this; c != nullptr; c = c->parent_) {
    if (c == ancestor) return true;
  }
  return false;
}

std::unique_ptr<TPersistent> TPersistentClass::Create(TPersistent* owner) const {
  // The factory is null for abstract classes and for classes constructible neither from an owner
  // nor by default.
  if (factory_ == nullptr) throw EAbstractError("Abstract class " + name_ + " cannot be created");
  return std::unique_ptr<TPersistent>(factory_(owner));
}

void RegisterClass(const TPersistentClass& aClass) {
  std::lock_guard<std::mutex> guard(g_lock);
  // emplace never overwrites, so registering the same reference twice changes nothing.
  auto [it, inserted] = Registry().emplace(aClass.ClassName(), &aClass);
  if (!inserted && it->second != &aClass) {
    throw EFilerException("A class named " + aClass.ClassName() + " already exists");
  }
}

void UnRegisterClass(const TPersistentClass& aClass) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Registry().find(aClass.ClassName());
  // Erases only when the entry is this very reference, so another class of the same name keeps its
  // registration.
  if (it != Registry().end() && it->second == &aClass) Registry().erase(it);
}

const TPersistentClass* GetClass(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Registry().find(name);
  return it != Registry().end() ? it->second : nullptr;
}

const TPersistentClass& FindClass(const std::string& name) {
  // Takes no lock itself: GetClass does, and std::mutex cannot be locked twice by one thread.
  const TPersistentClass* c = GetClass(name);
  if (c == nullptr) throw EClassNotFound("Class " + name + " not found");
  return *c;
}

void UnRegisterAllClasses() {
  std::lock_guard<std::mutex> guard(g_lock);
  Registry().clear();
}
