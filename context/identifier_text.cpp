/*
 * Gives an object's physical identifier as text, left empty when the iterator fails or the
 * identifier is not simple.
 */
#include "context/identifier_text.h"

namespace oru_detail {

VakUnicodeString GetIDAsString(const VakPLMID& id) {
  VakUnicodeString text;
  bool isSimple = true;
  VakPLMID_Simple simple;
  VakPLMID_Iterator iterator(id);
  if (iterator.IsSimple(isSimple, simple) >= 0 && isSimple) {
    simple.GetPhysicalIdAsString(text);
  }
  return text;
}

}  // namespace oru_detail
