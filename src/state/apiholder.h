#pragma once

// The earlier name of the client's holder, kept until every user says apiProvider.

#include "core/apiprovider.h"

namespace ov {

inline const auto& apiHolder = apiProvider;

}  // namespace ov
