// The registry behind App's managed state: one shared object per type, safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace korvenal::shell {

class StateRegistry {
 public:
  // Keeps the first object registered for a type; reports whether this one was taken.
  bool insert(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> find(std::type_index type) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace korvenal::shell
