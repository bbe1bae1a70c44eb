/*
 * Wraps dlopen and dlsym: RTLD_NOW makes unresolved symbols fail in open rather than at a first
 * call.
 */
#include "framework/shared_library.h"

#include <dlfcn.h>

namespace fw {

Result<SharedLibrary> SharedLibrary::open(const std::string& soname) {
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return error(::dlerror());
    return SharedLibrary(soname, handle);
}

void* SharedLibrary::symbol(const char* name) const { return ::dlsym(m_handle, name); }

}  // namespace fw
