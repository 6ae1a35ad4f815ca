/*
 * Keeps its own copies of appended strings, storing null as empty text.
 */
#include <string>
#include <vector>

#include "host_framework.h"

struct Zel_List::Impl {
  std::vector<std::string> items;
};

Zel_List::Zel_List() : impl_(new Impl) {}
Zel_List::~Zel_List() { delete impl_; }

void Zel_List::Append(const char* text) { impl_->items.emplace_back(text != nullptr ? text : ""); }
size_t Zel_List::Count() const { return impl_->items.size(); }
const char* Zel_List::At(size_t index) const {
  // Null marks an index past the end, unlike an empty item.
  return index < impl_->items.size() ? impl_->items[index].c_str() : nullptr;
}
