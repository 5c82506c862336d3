// The paths of a filter's result: one identifier list per path, from a root down to an object.
#pragma once

#include "platform/data/collections.h"

using VakPathsArray = VakOmxArray<VakListValVakPLMID>;
