#include "services/resources.h"

#include <limits>

#include "services/args.h"
#include "services/framework_names.h"

namespace services {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
    const std::uint32_t rid = m_next++;
    m_resources.emplace(rid, std::move(resource));
    return rid;
}

bool ResourceTable::remove(std::uint32_t rid) { return m_resources.erase(rid) > 0; }

Result<std::uint32_t> rid_arg(const Json& args) {
    return static_cast<std::uint32_t>(
        FW_TRY(uint_arg(args, "rid", std::numeric_limits<std::uint32_t>::max())));
}

void ResourcesService::call(const AppHandle& /*app*/, const PageCall& call, Reply reply) {
    if (call.operation != "close") return reply(unknown_operation(name(), call.operation));
    Result<std::uint32_t> rid = rid_arg(call.args);
    if (!rid) return reply(std::move(rid).take_error());
    if (!m_table->remove(*rid)) return reply(error("no resource with id " + std::to_string(*rid)));
    reply(Json(nullptr));
}

}  // namespace services
