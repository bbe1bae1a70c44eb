// Feeds arbitrary bytes to the reader of permissions.json: what it accepts is written back and read
// again to the same answers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gtk/browser/permission_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fw::gtk::PermissionAnswers answers = fw::gtk::parse_permission_answers(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (fw::gtk::parse_permission_answers(fw::gtk::permission_answers_text(answers)) != answers)
        std::abort();
    return 0;
}
