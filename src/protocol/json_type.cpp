// The one place the JSON value type is compiled; j.h declares it extern.
#include "protocol/j.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
