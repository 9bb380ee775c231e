#pragma once
// A COM callback object around a C++ callable: the runtime's completion and
// event handlers are each one Invoke method on top of IUnknown.

#include <utility>

#include "window/win32/com_object.hpp"

namespace vorpel::window {

template <class Interface, class Callable, class... Arguments>
class ComHandler final : public ComObject<Interface> {
public:
    ComHandler(const GUID& iid, Callable callable) : iid_(iid), callable_(std::move(callable)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return callable_(arguments...); }

private:
    bool answers_to(REFIID iid) const override { return iid == iid_; }

    GUID iid_;
    Callable callable_;
};

// A new handler (one reference, the caller's) of `Interface`, whose Invoke
// takes `Arguments...` and calls `callable` with them.
template <class Interface, class... Arguments, class Callable>
Interface* make_handler(const GUID& iid, Callable callable) {
    return new ComHandler<Interface, Callable, Arguments...>(iid, std::move(callable));
}

}  // namespace vorpel::window
