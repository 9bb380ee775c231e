#pragma once
// A COM callback object around a C++ callable: the runtime's completion and
// event handlers are each one Invoke method on top of IUnknown.

#include <unknwn.h>

#include <atomic>
#include <utility>

namespace vorpel::win32 {

template <class Interface, class Callable, class... Arguments>
class ComHandler final : public Interface {
public:
    ComHandler(const GUID& iid, Callable callable) : iid_(iid), callable_(std::move(callable)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == iid_) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return callable_(arguments...); }

private:
    ~ComHandler() = default;

    std::atomic<ULONG> references_{1};
    GUID iid_;
    Callable callable_;
};

// A new handler (one reference, the caller's) of `Interface`, whose Invoke
// takes `Arguments...` and calls `callable` with them.
template <class Interface, class... Arguments, class Callable>
Interface* make_handler(const GUID& iid, Callable callable) {
    return new ComHandler<Interface, Callable, Arguments...>(iid, std::move(callable));
}

}  // namespace vorpel::win32
