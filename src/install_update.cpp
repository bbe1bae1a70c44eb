// The install helper that the package ships as /usr/lib/<package>/install-update, which the shell
// runs as root (through pkexec) to install an update it has checked. Everything it installs with
// and where it works is fixed here; its caller gives only the version and the SHA-256.

#include <string>
#include <vector>

#include "updater/install_helper.h"

int main(int argc, char** argv) {
    updater::InstallHelperSettings settings;
    settings.package_name = VARA_PACKAGE_NAME;
    settings.work_root = std::filesystem::path("/var/cache") / VARA_PACKAGE_NAME;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return updater::install_helper_main(settings, arguments);
}
