#pragma once

// Native objects that pages hold by number (menus, menu items, tray icons, images). A page closes
// a handle through the resources service; the object lives on while something else still uses it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "result.h"

namespace fw {

class AppHandle;

class Resource {
public:
    virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

class ResourceTable {
public:
    // The table of the application, made on first use.
    static ResourceTable& of(const AppHandle& app);

    ResourceId add(std::shared_ptr<Resource> resource);
    Result<void> close(ResourceId id);

    std::shared_ptr<Resource> get(ResourceId id) const;
    // The resource when it exists and is a T; the error names the id otherwise.
    template <class T>
    Result<std::shared_ptr<T>> get_as(ResourceId id) const {
        std::shared_ptr<Resource> any = get(id);
        if (!any) return error("resource id " + std::to_string(id) + " is invalid");
        auto typed = std::dynamic_pointer_cast<T>(any);
        if (!typed) return error("resource id " + std::to_string(id) + " is not of the expected kind");
        return typed;
    }

private:
    mutable std::mutex m_mutex;
    std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
    ResourceId m_next = 1;
};

}  // namespace fw
