// Resolution of physical identifiers into full PLM identifiers.
#pragma once

#include "platform/data/collections.h"

// Resolves a whole table in one batch: keys that the in-process session knows resolve there,
// all others go to the server (POST "Url" + "/resources/platform/objects/resolve" with
// {"physicalids": [...]}, answered by {"objects": [{"physicalid","type","name"}, ...]}), in
// requests whose bodies are at most vakhost::HttpSettings::resolutionBatchBytes each, up to
// resolutionsAtOnce of them at a time on threads and connections of their own; the result is
// the one that a single request would give. Each request's answer gives values only to the
// keys that this request asked for; the requests are recorded in the order of their batches.
// Values of keys that nobody knows stay VakPLMID_Null. A negative status when keys remain for
// the server and there is no usable "Url", when a request gets no 2xx answer, or when an answer
// is not of that shape; then no value is changed. An empty table succeeds without a request.
// `mode` is accepted for the platform's signature.
int VakAdpQueryPLMIDByPhysicalId(int mode, VakPLMIDTable& table);
// The mode that every caller passes.
inline constexpr int kVakQueryByPhysicalIdMode = 3;
