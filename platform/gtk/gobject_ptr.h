#pragma once

// Internal to the GTK backend: owns one GObject reference.

#include <glib-object.h>

#include <utility>

namespace fw::gtk {

template <class T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    // Takes over a reference the caller already owns (a full-transfer return value).
    static GObjectPtr adopt(T* object) {
        GObjectPtr p;
        p.m_object = object;
        return p;
    }
    // Adds a reference of its own (sinking a floating one).
    static GObjectPtr ref(T* object) {
        GObjectPtr p;
        if (object) p.m_object = static_cast<T*>(g_object_ref_sink(object));
        return p;
    }
    GObjectPtr(const GObjectPtr& other) : m_object(other.m_object) {
        if (m_object) g_object_ref(m_object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr() {
        if (m_object) g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

  private:
    T* m_object = nullptr;
};

}  // namespace fw::gtk
