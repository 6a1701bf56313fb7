/*
 * Keeps each owner's list in step with its components: one joins on construction and leaves on
 * destruction, which is what lets DestroyComponents loop until the list is empty.
 */
#include "framework/classes.h"

#include <algorithm>

namespace kolvar::framework {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) {
    auto& siblings = owner_->components_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) delete components_.back();  // each removes itself
}

// Names match exactly, case included. The result points into `methods`, so changing that vector
// can invalidate it.
const TPublishedMethod* TClassInfo::MethodAddress(const std::string& method_name) const {
  for (const TPublishedMethod& method : methods) {
    if (method_name == method.name) return &method;
  }
  return nullptr;
}

}  // namespace kolvar::framework
