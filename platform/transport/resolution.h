// Resolution of physical identifiers into full PLM identifiers.
#pragma once

#include "platform/data/collections.h"

// Resolves a whole table in one batch: keys that the in-process session knows resolve there,
// all others go to the server in ONE request (POST "Url" + "/resources/platform/objects/resolve"
// with {"physicalids": [...]}, answered by {"objects": [{"physicalid","type","name"}, ...]}).
// Values of keys that nobody knows stay VakPLMID_Null. A negative status when keys remain for
// the server and there is no usable "Url", when no 2xx answer comes, or when the answer is not
// of that shape; then no value is changed. An empty table succeeds without a request.
// `mode` is accepted for the platform's signature.
int VakAdpQueryPLMIDByPhysicalId(int mode, VakPLMIDTable& table);
// The mode that every caller passes.
inline constexpr int kVakQueryByPhysicalIdMode = 3;
