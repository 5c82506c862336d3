// What an occurrence is, written once for every output. A PLM server's occurrence path holds the
// root and then, per level, the instance and the reference that it points to (reference,
// instance, reference, ...), so that two uses of one reference are two paths; a path of
// references alone names no instance. Both shapes read as a list of levels: the root, then one
// level per step down, each an object and the instance through which the level above holds it.
//
// The rule is generic over what a path's elements are (identifiers, or numbers of identifiers
// in a pool) and asks the caller only whether an element is an instance:
// - an instance followed on its path by an element that is not one is that element's instance;
// - any other element (an instance that ends the path or that another instance follows, an
//   element that was not resolved) is the object of a level of its own, without an instance.
// A path's occurrence key names each level by its instance, else by its object.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/data/plmid.h"

namespace advfilter_cli {

// A type names an instance when it ends with "Instance" (VPMInstance), in any case.
inline bool NamesInstance(std::string_view type) {
  constexpr std::string_view kSuffix = "instance";
  if (type.size() < kSuffix.size()) return false;
  const std::string_view end = type.substr(type.size() - kSuffix.size());
  return std::equal(end.begin(), end.end(), kSuffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// An identifier is an instance when its type names one.
inline bool IsInstance(const VakPLMID& id) { return NamesInstance(id.Type()); }

// The rule itself: the element where a level begins is the instance of the next one when it is
// an instance, it has a next element on its path, and that one is not an instance
// (`nextIsInstance()`, asked only then).
template <class NextIsInstance>
bool HoldsNext(bool instance, bool hasNext, NextIsInstance&& nextIsInstance) {
  return instance && hasNext && !nextIsInstance();
}

// One level of a path: its object and the instance through which the level above holds it
// (null when the path names none), pointing into the path.
template <class Element>
struct OccurrenceLevel {
  const Element* object;
  const Element* instance;
  // What names the level in the occurrence key: the instance, else the object.
  const Element& Key() const { return instance ? *instance : *object; }
};

// The level that begins at element `at` of a path, for arrays read by position (`last`: `at`
// ends its path): where its object is, whether the element before the object is the level's
// instance, and where the next level begins.
struct LevelPlace {
  std::size_t object;
  bool held;
  std::size_t next;
};
template <class IsInstanceAt>
LevelPlace LevelAt(std::size_t at, bool last, IsInstanceAt&& isInstanceAt) {
  if (HoldsNext(isInstanceAt(at), !last, [&] { return isInstanceAt(at + 1); })) {
    return {at + 1, true, at + 2};
  }
  return {at, false, at + 1};
}

// Calls `f(object, instance)` for each level of `path` (any range of elements) in order,
// `instance` null when the path names none, holding nothing per level. `isInstance(element)`
// tells the instances.
template <class Path, class IsInstanceOf, class F>
void ForEachLevel(const Path& path, IsInstanceOf&& isInstance, F&& f) {
  using Element = std::remove_cvref_t<decltype(*std::begin(path))>;
  const Element* instance = nullptr;
  for (const Element& element : path) {
    const bool isOne = isInstance(element);
    if (instance) {
      if (HoldsNext(true, true, [isOne] { return isOne; })) {
        f(element, instance);
        instance = nullptr;
        continue;
      }
      f(*instance, static_cast<const Element*>(nullptr));
      instance = nullptr;
    }
    if (isOne) {
      instance = &element;
      continue;
    }
    f(element, static_cast<const Element*>(nullptr));
  }
  if (instance) f(*instance, static_cast<const Element*>(nullptr));
}

// The levels of `path` into `levels`, as ForEachLevel gives them.
template <class Path, class IsInstanceOf, class Element>
void Levels(const Path& path, IsInstanceOf&& isInstance,
            std::vector<OccurrenceLevel<Element>>& levels) {
  levels.clear();
  ForEachLevel(path, isInstance, [&levels](const Element& object, const Element* instance) {
    levels.push_back({&object, instance});
  });
}

// Appends part `index` (from 0) of a text of '/'-joined parts, after a '/' unless it is first.
inline void JoinKey(std::string& text, std::size_t index, std::string_view part) {
  if (index > 0) text += '/';
  text.append(part);
}

// Level `index` of an occurrence key, written as two texts, the key by which `advfilter
// compare` matches paths: `ids`, the identifiers of the levels' keys joined by '/' (the root's
// first); `names`, the names of the same keys below the root joined by '/' ("Wheel.1/Rim.1"),
// the identifier for a key without a name.
inline void AppendKeyLevel(std::size_t index, std::string_view id, std::string_view name,
                           std::string& ids, std::string& names) {
  JoinKey(ids, index, id);
  if (index > 0) JoinKey(names, index - 1, name.empty() ? id : name);
}

}  // namespace advfilter_cli
