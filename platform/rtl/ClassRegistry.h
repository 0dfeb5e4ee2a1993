#pragma once
// Class references and the process-wide registry of classes by name, so that archives and
// component descriptions can name a class and the reader can create an object of it.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"

// A class reference: the class's name, its parent's reference and its virtual constructor.
// The constructor gets an owner; classes whose constructor takes none ignore it.
class TPersistentClass {
 public:
  using Factory = TPersistent* (*)(TPersistent* owner);

  TPersistentClass(const char* name, const TPersistentClass* parent, Factory factory)
      : name_(name), parent_(parent), factory_(factory) {}
  TPersistentClass(const TPersistentClass&) = delete;
  TPersistentClass& operator=(const TPersistentClass&) = delete;

  const std::string& ClassName() const { return name_; }
  const TPersistentClass* ClassParent() const { return parent_; }
  // True for this class itself and for every class it descends from.
  bool InheritsFrom(const TPersistentClass* ancestor) const;
  bool IsAbstract() const { return factory_ == nullptr; }
  // A new object of this class; EAbstractError "Abstract class <name> cannot be created" for an
  // abstract class.
  std::unique_ptr<TPersistent> Create(TPersistent* owner = nullptr) const;

 private:
  std::string name_;
  const TPersistentClass* parent_;
  Factory factory_;
};

PELU_DECLARE_EXCEPTION(EAbstractError, Exception)

namespace rtl_detail {
template <class T>
TPersistent* NewObjectOf(TPersistent* owner) {
  if constexpr (std::is_constructible_v<T, TPersistent*>) {
    return new T(owner);
  } else {
    (void)owner;
    return new T();
  }
}
template <class T>
constexpr TPersistentClass::Factory FactoryOf() {
  if constexpr (std::is_abstract_v<T> ||
                !(std::is_constructible_v<T, TPersistent*> || std::is_default_constructible_v<T>)) {
    return nullptr;
  } else {
    return &NewObjectOf<T>;
  }
}
}  // namespace rtl_detail

// Inside a class body: the class's own reference (StaticClass) and, for classes below a root that
// declares it virtual, the dynamic one (ClassType). Parent is the class it derives from.
#define PELU_CLASS_ROOT(Name)                                                                    \
 public:                                                                                         \
  static const TPersistentClass& StaticClass() {                                                 \
    static const TPersistentClass c(#Name, nullptr, ::rtl_detail::FactoryOf<Name>());            \
    return c;                                                                                    \
  }                                                                                              \
  virtual const TPersistentClass& ClassType() const { return StaticClass(); }                    \
                                                                                                 \
 private:

#define PELU_CLASS(Name, Parent)                                                                 \
 public:                                                                                         \
  static const TPersistentClass& StaticClass() {                                                 \
    static const TPersistentClass c(#Name, &Parent::StaticClass(), ::rtl_detail::FactoryOf<Name>()); \
    return c;                                                                                    \
  }                                                                                              \
  const TPersistentClass& ClassType() const override { return StaticClass(); }                   \
                                                                                                 \
 private:

// Registers a class under its name. Registering the same class again does nothing; another class
// under a name already taken raises EFilerException "A class named <name> already exists".
void RegisterClass(const TPersistentClass& aClass);
void UnRegisterClass(const TPersistentClass& aClass);
// The registered class of that name (exact, case-sensitive), or none.
const TPersistentClass* GetClass(const std::string& name);
// As GetClass, but raises EClassNotFound "Class <name> not found" when none is registered.
const TPersistentClass& FindClass(const std::string& name);
// Forgets every registration (shutdown of the libraries that registered them).
void UnRegisterAllClasses();
