/*
 * Runs the object model: class names from run-time type information, Assign with its two-way
 * fallback, and component ownership. A component joins its owner at construction and is renamed
 * only to an empty name or a valid one unique under its owner; on destruction it marks its
 * subtree, tells each registered partner, frees its owned components last first and then leaves
 * any owner. Insertions and removals travel down the tree through Notification.
 */
#include "platform/rtl/Objects.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/rtl/Exceptions.h"

namespace {

bool SameAsciiText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only a-z is folded; any other byte, non-ASCII ones included, must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool IsValidIdent(const std::string& s) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (s.empty() || !alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// Drops namespaces and enclosing scopes ("pelu::(anonymous namespace)::TFoo" -> "TFoo"),
// looking only outside template arguments.
std::string WithoutScope(const std::string& name) {
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    char c = name[i];
    if (c == '<' || c == '(') ++depth;
    else if (c == '>' || c == ')') --depth;
    else if (depth == 0 && c == ':' && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

}  // namespace

std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // The demangled buffer comes from malloc and is freed by the unique_ptr; when demangling fails
  // the raw name is shortened instead.
  return WithoutScope(status == 0 && demangled ? demangled.get() : mangled);
}

// ---- TPersistent

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

// Roles swap: this object is named as the source and `dest` as the target.
void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  const std::string sourceName = source != nullptr ? source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

std::string TPersistent::GetNamePath() const {
  std::string result = ClassName();
  if (const TPersistent* owner = GetOwner()) {
    const std::string ownerPath = owner->GetNamePath();
    // An empty owner path adds no dot; a TComponent owner gives its name, so an unnamed one leaves
    // only the class name.
    if (!ownerPath.empty()) result = ownerPath + "." + result;
  }
  return result;
}

// ---- TComponent

TComponent::TComponent(TComponent* owner) {
  // A new component has no name, so InsertComponent's duplicate check cannot fail here.
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Each notified component normally answers by removing itself (base Notification); one that
  // does not is dropped here so the loop always ends.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    other->Notification(this, opRemove);
    if (!freeNotifies_.empty() && freeNotifies_.back() == other) {
      freeNotifies_.pop_back();
      other->RemoveNotification(this);
    }
  }
  // Owned components go only after the partners have heard; leaving an owner last sends opRemove
  // through the owner's tree.
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name)) {
    throw EComponentError("'" + name + "' is not a valid component name");
  }
  // A change of letter case alone skips the check, which would find this component itself:
  // 'Button1' to 'BUTTON1'.
  if (owner_ != nullptr && !name.empty() && !SameAsciiText(name, name_)) {
    if (owner_->FindComponent(name) != nullptr) {
      throw EComponentError("A component named " + name + " already exists");
    }
  }
  name_ = name;
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Unnamed components never match, so any number may share an owner.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameAsciiText(c->name_, name)) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr) return;
  if (!component->name_.empty() && FindComponent(component->name_) != nullptr) {
    throw EComponentError("A component named " + component->name_ + " already exists");
  }
  // The former owner hears opRemove before this one hears opInsert, which the inserted component,
  // now listed, hears too.
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  // Sent while the component is still listed, so it hears its own removal.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // Detached first, so the child's destructor finds no owner and does not call back into
    // RemoveComponent.
    Remove(last);
    delete last;
  }
}

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // Siblings are not recorded: their common owner relays opRemove to each owned component.
  if (owner_ == nullptr || component->owner_ != owner_) {
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
      freeNotifies_.push_back(component);
      // The reverse call makes the link mutual; its nested call finds `component` listed and
      // stops, three calls in all.
      component->FreeNotification(this);
    }
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // An owned component may free others while it is told; walk by index and re-clamp.
  for (int i = ComponentCount() - 1; i >= 0;) {
    components_[static_cast<size_t>(i)]->Notification(component, operation);
    --i;
    // With three components, if index 2 frees two others the count falls to 1, so i, decremented
    // to 1, is clamped to 0.
    if (i >= ComponentCount()) i = ComponentCount() - 1;
  }
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it != components_.end()) components_.erase(it);
  component->owner_ = nullptr;
}

void TComponent::RemoveNotification(TComponent* component) {
  auto it = std::find(freeNotifies_.begin(), freeNotifies_.end(), component);
  if (it != freeNotifies_.end()) freeNotifies_.erase(it);
}
