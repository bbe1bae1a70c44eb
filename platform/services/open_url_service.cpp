/*
 * Answers the page operation that opens a URL: it checks the arguments and the call's scopes, then
 * leaves the launch to the opener and replies null or the error.
 */
#include "services/open_url_service.h"

#include "framework/app.h"
#include "services/args.h"
#include "services/url_scope.h"

namespace services {
namespace {

fw::Result<void> open_url(Opener* opener, const fw::PageCall& call) {
    const std::string url = FW_TRY(string_arg(call.args, "url"));
    // A null "with" counts as absent.
    if (call.args.contains("with") && !call.args["with"].is_null())
        return fw::error("invalid argument \"with\": only the default application can open a URL");
    // Tested before the opener, so a URL outside the scopes gets that error even when no opener
    // exists.
    if (!url_allowed(call.scopes, url)) return url_not_allowed(url);
    if (!opener) return fw::error("cannot open \"" + url + "\": no opener is registered");
    return opener->open_url(url);
}

}  // namespace

void OpenUrlService::call(const fw::AppHandle&, const fw::PageCall& call, fw::Reply reply) {
    if (call.operation != "open_url") return reply(unknown_operation(name(), call.operation));
    fw::Result<void> opened = open_url(m_opener.get(), call);
    if (!opened) return reply(std::move(opened).take_error());
    reply(fw::Json(nullptr));
}

}  // namespace services
