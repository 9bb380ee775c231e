#pragma once
// IUnknown for the COM objects we implement: a thread-safe reference count
// (the runtime may hold them on threads of its own) and QueryInterface for
// IUnknown and whatever `answers_to` names.

#include <unknwn.h>

#include <atomic>

namespace vorpel::window {

template <class Interface>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || answers_to(iid)) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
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

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    virtual bool answers_to(REFIID iid) const = 0;

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace vorpel::window
