#include "services/OruNextGenFilterServices.h"

// The physical identifier of a simple identifier; the empty text for any other.
VakUnicodeString OruNextGenFilterServices::_GetIDAsString(const VakPLMID& id) {
  VakUnicodeString text;
  bool isSimple = true;
  VakPLMID_Simple simple;
  VakPLMID_Iterator iterator(id);
  if (iterator.IsSimple(isSimple, simple) >= 0 && isSimple) {
    simple.GetPhysicalIdAsString(text);
  }
  return text;
}
