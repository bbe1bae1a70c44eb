// The install helper as the tests run it: the product's helper body with the package manager
// pointed at a private dpkg root. Usage: test_install_update ROOT WORK DPKG ARGUMENTS..., the
// helper's own arguments (the version and the SHA-256) last; DPKG is the dpkg program to run.

#include <string>
#include <vector>

#include "support/update_packages.h"
#include "updater/install_helper.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    updater::InstallHelperSettings settings;
    settings.package_name = TEST_PACKAGE_NAME;
    settings.work_root = argv[2];
    settings.apt = "";
    settings.dpkg = argv[3];
    settings.dpkg_options = update_test::private_dpkg_options(argv[1]);
    const std::vector<std::string> arguments(argv + 4, argv + argc);
    return updater::install_helper_main(settings, arguments);
}
