#pragma once

#include <memory>

namespace ortane {

// A value that lives on the heap and is made on the first non-const access. Copies are deep, and
// an absent value compares equal to a default-made one.
template <typename Value>
class LazyBox {
public:
    LazyBox() = default;
    LazyBox(const LazyBox& other)
        : value_(other.value_ ? std::make_unique<Value>(*other.value_) : nullptr) {}
    LazyBox(LazyBox&&) noexcept = default;
    LazyBox& operator=(const LazyBox& other) {
        if (this != &other) {
            value_ = other.value_ ? std::make_unique<Value>(*other.value_) : nullptr;
        }
        return *this;
    }
    LazyBox& operator=(LazyBox&&) noexcept = default;
    ~LazyBox() = default;

    Value& get() {
        if (!value_) {
            value_ = std::make_unique<Value>();
        }
        return *value_;
    }
    const Value& get() const { return value_ ? *value_ : empty(); }
    Value* getIfMade() { return value_.get(); }

    bool operator==(const LazyBox& other) const { return get() == other.get(); }

private:
    static const Value& empty() {
        static const Value kEmpty;
        return kEmpty;
    }

    std::unique_ptr<Value> value_;
};

}  // namespace ortane
