#pragma once

// The shell's rendering settings, given to the minimal program so that both draw the same way: the
// compositing decision and the variables the shell sets before GTK starts, as this machine makes
// them.

#include <string>
#include <vector>

namespace bench {

struct RenderingSettings {
    std::string mode;              // minimal_webview's second argument: "default" or "never"
    std::vector<std::string> env;  // "NAME=value"
};

RenderingSettings shell_rendering_settings();

}  // namespace bench
