/*
 * Hands out numbers for shared native objects, from one table kept in the application's managed
 * state. A mutex guards the lookups and changes.
 */
#include "resource_table.h"

#include "app.h"

namespace fw {

ResourceTable& ResourceTable::of(const AppHandle& app) {
    // A second caller racing the first keeps the first table: manage() never replaces.
    if (auto table = app.try_state<ResourceTable>()) return *table;
    app.manage(std::make_shared<ResourceTable>());
    return *app.try_state<ResourceTable>();
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    // close never lowers the counter: after closing 1 and 2, the next id is 3.
    const ResourceId id = m_next++;
    m_resources.emplace(id, std::move(resource));
    return id;
}

Result<void> ResourceTable::close(ResourceId id) {
    std::lock_guard lock(m_mutex);
    if (m_resources.erase(id) == 0) return error("resource id " + std::to_string(id) + " is invalid");
    return ok();
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_resources.find(id);
    // The caller shares ownership, so a later close does not destroy the object under it.
    return it == m_resources.end() ? nullptr : it->second;
}

}  // namespace fw
