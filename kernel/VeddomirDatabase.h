// What the tag picker of Veddomir reads of the database (inside the library only).
#pragma once

#include "core/intercom/VariableInfo.h"

#include <vector>

// A copy of every loaded description, in database order (those without a routing prefix too).
std::vector<TVariableInfo> VeddomirVariables();
