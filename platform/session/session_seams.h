// The tests' seams of the session layer: what they clear between cases and count. In the source
// tree only: the installed package holds platform/session/session_host.h.
#pragma once

#include <cstddef>

#include "platform/session/session_host.h"

namespace vakhost {

// Forgets the objects of the in-process session (AddSessionObject), and counts them.
void ClearSessionObjects();
std::size_t SessionObjectCount();
// Forgets the last opening, so that LastOpening is false until the next one.
void ClearLastOpening();

}  // namespace vakhost
