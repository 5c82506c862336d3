// The graph conditions as the module writes them with its built-in settings: what the
// reference server must understand.
#pragma once

#include <string>

namespace refserver::test {

inline const std::string kObjectExclusion =
    "(NOT((flattenedtaxonomies:\"types/PLMPort\") OR "
    "(flattenedtaxonomies:\"types/PLMConnection\")))";
inline const std::string kRelationExclusion =
    "(NOT((flattenedtaxonomies:\"reltypes/DerivedOutputRelationship\") OR "
    "(flattenedtaxonomies:\"reltypes/Contributes To\") OR "
    "(flattenedtaxonomies:\"reltypes/PositioningArch\") OR "
    "(flattenedtaxonomies:\"reltypes/Object Route\") OR (flattenedtaxonomies:\"reltypes/Route\") "
    "OR "
    "(flattenedtaxonomies:\"reltypes/ElecMfgPreparationRelation\")))";

}  // namespace refserver::test
