/*
 * Rebuilds the URL first and launches only the rebuilt text, so a refused URL starts nothing.
 */
#include "services/opener.h"

#include "services/outgoing_url.h"

namespace services {

fw::Result<void> Opener::open_url(const std::string& url) {
    const fw::Result<OutgoingUrl> outgoing = outgoing_url(url);
    if (!outgoing) return fw::error("cannot open \"" + url + "\": " + outgoing.error());
    return launch(outgoing->text);
}

}  // namespace services
