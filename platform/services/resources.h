#pragma once

// Objects that pages hold by number between calls (images, HTTP requests and bodies), and the
// "resources" service that lets a page free them.

#include <cstdint>
#include <map>
#include <memory>

#include "framework/page_call.h"

namespace services {

class Resource {
  public:
    virtual ~Resource() = default;
};

// Used on the main thread only, like the services that share it.
class ResourceTable {
  public:
    // Numbers start at 1 and are never reused while the application runs.
    std::uint32_t add(std::shared_ptr<Resource> resource);
    // The resource when it exists and is a T.
    template <class T>
    std::shared_ptr<T> get(std::uint32_t rid) const {
        auto it = m_resources.find(rid);
        return it == m_resources.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }
    // False when there was no such resource.
    bool remove(std::uint32_t rid);

  private:
    std::map<std::uint32_t, std::shared_ptr<Resource>> m_resources;
    std::uint32_t m_next = 1;
};

class ResourcesService final : public fw::PageService {
  public:
    explicit ResourcesService(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}
    std::string_view name() const override { return "resources"; }
    // "close" {rid}.
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;

  private:
    std::shared_ptr<ResourceTable> m_table;
};

// The "rid" argument of a call.
fw::Result<std::uint32_t> rid_arg(const fw::Json& args);

// Reads the "rid" argument and looks it up as a T; the error names the kind that was expected.
template <class T>
fw::Result<std::shared_ptr<T>> find_resource(const ResourceTable& table, const fw::Json& args,
                                             std::string_view kind) {
    const std::uint32_t rid = FW_TRY(rid_arg(args));
    std::shared_ptr<T> resource = table.get<T>(rid);
    if (!resource)
        return fw::error("no " + std::string(kind) + " with resource id " + std::to_string(rid));
    return resource;
}

}  // namespace services
