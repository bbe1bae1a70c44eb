#pragma once

// Ownership of COM objects and the COM boundary of the WebView2 backend.

#include <windows.h>

#include <functional>
#include <string_view>
#include <utility>

#include "framework/result.h"

namespace fw::webview2 {

// Holds one reference to a COM object and releases it when it goes.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes a reference that the caller already holds.
    static ComPtr adopt(T* p) { return ComPtr(p); }
    // Adds a reference of its own.
    static ComPtr retain(T* p) {
        if (p) p->AddRef();
        return ComPtr(p);
    }
    ComPtr(const ComPtr& other) : ComPtr(retain(other.m_p)) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For an out parameter: releases what it holds and lets the callee fill it.
    T** put() {
        reset();
        return &m_p;
    }
    // The SDK names its interface ids IID_<interface>; mingw has no __uuidof for them.
    template <class U>
    ComPtr<U> query(REFIID iid) const {
        ComPtr<U> out;
        if (m_p) m_p->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

  private:
    explicit ComPtr(T* p) : m_p(p) {}
    T* m_p = nullptr;
};

// "what failed: 0x80070002" for a failed HRESULT.
Result<void> com_result(HRESULT hr, std::string_view what);

// A completion or event handler of the SDK (an interface with one Invoke method) made from a
// function. The function's exceptions never reach the engine.
template <class I, class M = decltype(&I::Invoke)>
class Handler;

template <class I, class... A>
class Handler<I, HRESULT (STDMETHODCALLTYPE I::*)(A...)> final : public I {
  public:
    Handler(REFIID iid, std::function<HRESULT(A...)> body) : m_iid(iid), m_body(std::move(body)) {}
    static ComPtr<I> make(REFIID iid, std::function<HRESULT(A...)> body) {
        return ComPtr<I>::adopt(new Handler(iid, std::move(body)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
        try {
            return m_body(args...);
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, m_iid) || IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&m_refs);
        if (left == 0) delete this;
        return left;
    }

  private:
    IID m_iid;
    std::function<HRESULT(A...)> m_body;
    LONG m_refs = 1;
};

template <class I, class F>
ComPtr<I> make_handler(REFIID iid, F&& body) {
    return Handler<I>::make(iid, std::forward<F>(body));
}

}  // namespace fw::webview2
