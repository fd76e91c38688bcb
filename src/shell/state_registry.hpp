#pragma once
// Application state handed to commands and workers: one value per type, registered once and kept for the rest
// of the run. Safe to use from any thread; a registered value never moves or goes away while the registry lives.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace qel::shell {

class StateRegistry {
public:
    // Registers `value` unless a value of that type is registered already; true when it was taken.
    template <class T>
    bool manage(T value) {
        auto holder = std::make_shared<T>(std::move(value));
        std::lock_guard lock(mutex_);
        return values_.try_emplace(std::type_index(typeid(T)), std::move(holder)).second;
    }

    // The registered value of type T, or nullptr.
    template <class T>
    T* try_get() const {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace qel::shell
