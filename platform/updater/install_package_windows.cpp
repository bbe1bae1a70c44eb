// The install operation of the Windows builds. Built for Windows only.

#if defined(_WIN32)

#include "updater/install.h"
#include "updater/minisign.h"

namespace updater {

// Verification covers the whole span before its kind is recognised, so no file is written and no
// installer started for bytes that fail. Success ends the process inside the last call, so a
// result that comes back to the caller is an error.
fw::Result<void> install_package_windows(std::span<const std::uint8_t> bytes,
                                         std::string_view signature_b64,
                                         std::string_view pubkey_b64, WindowsInstallMode mode,
                                         const std::vector<std::string>& installer_arguments,
                                         const std::function<void()>& before_exit) {
    FW_TRY(verify_minisign(bytes, signature_b64, pubkey_b64));
    const Package package = FW_TRY(recognise_package(bytes, PackagePlatform::Windows));
    return start_installer_and_exit(package, mode, installer_arguments, before_exit);
}

}  // namespace updater

#endif
