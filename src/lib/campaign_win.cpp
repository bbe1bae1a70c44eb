#include "lib/first_run.h"

namespace shell {

const std::string_view CAMPAIGN_VALUE = "windows";

}  // namespace shell
