#pragma once
// An owning reference to a COM object: Release on destruction.

#include <unknwn.h>

#include <utility>

namespace vorpel::window {

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already holds.
    explicit ComRef(T* owned) : pointer_(owned) {}
    // Adds a reference of its own.
    static ComRef share(T* pointer) {
        if (pointer != nullptr) pointer->AddRef();
        return ComRef(pointer);
    }
    ComRef(const ComRef& other) : pointer_(other.pointer_) {
        if (pointer_ != nullptr) pointer_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComRef() {
        if (pointer_ != nullptr) pointer_->Release();
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        *this = ComRef();
        return &pointer_;
    }

private:
    T* pointer_ = nullptr;
};

// Asks `object` for interface `U`; empty when it has none.
template <class U, class T>
ComRef<U> query(const ComRef<T>& object, const GUID& iid) {
    ComRef<U> result;
    if (object && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(result.put())))) return ComRef<U>();
    return result;
}

}  // namespace vorpel::window
