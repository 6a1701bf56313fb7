// The object model under forms: components that own components, events,
// and the by-name table of a class's published methods that a stored form's
// event entries are resolved through.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kolvar::framework {

class TObject {
 public:
  virtual ~TObject() = default;
};

// A component is destroyed by its owner, after the components it owns.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::vector<TComponent*>& Components() const { return components_; }
  // Destroys every owned component, newest first.
  void DestroyComponents();

  std::string Name;

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A method that a stored form may name as an event handler.
struct TPublishedMethod {
  const char* name;
  void (*invoke)(TObject* self, TObject* sender);
};

template <typename Class>
struct MethodOwner;
template <typename Class>
struct MethodOwner<void (Class::*)(TObject*)> {
  using type = Class;
};

template <auto Method>
TPublishedMethod Publish(const char* name) {
  using Class = typename MethodOwner<decltype(Method)>::type;
  return {name,
          [](TObject* self, TObject* sender) { (static_cast<Class*>(self)->*Method)(sender); }};
}

// What a stored form needs to know of a class: its name (which also names
// its form resource) and its published methods.
struct TClassInfo {
  const char* name;
  std::vector<TPublishedMethod> methods;

  const TPublishedMethod* MethodAddress(const std::string& method_name) const;
};

}  // namespace kolvar::framework
