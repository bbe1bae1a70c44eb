#pragma once

// A shared library opened at run time instead of bound by the loader before main, for libraries
// that a start does not need.

#include <string>
#include <utility>

#include "framework/result.h"

namespace fw {

// An open library. It stays open for the rest of the process, as a library bound at start would:
// the functions taken from it stay valid after the object is gone.
class SharedLibrary {
  public:
    // `soname` names the library as it is installed ("libcurl.so.4"); its symbols are bound at
    // once. The error is the loader's text.
    static Result<SharedLibrary> open(const std::string& soname);

    // Points `function` at the library's symbol `name`.
    template <class Function>
    Result<void> bind(Function*& function, const char* name) const {
        function = reinterpret_cast<Function*>(symbol(name));
        if (!function) return error(m_soname + " has no " + name);
        return ok();
    }

  private:
    SharedLibrary(std::string soname, void* handle)
        : m_soname(std::move(soname)), m_handle(handle) {}
    void* symbol(const char* name) const;

    std::string m_soname;
    void* m_handle = nullptr;
};

}  // namespace fw
