// Component data handed to a completion: what the caller knows of the components to open.
// Nothing is known beforehand in this platform, so a default-constructed object is all there is.
#pragma once

class VakPLMComponentData {
 public:
  VakPLMComponentData() = default;
};
