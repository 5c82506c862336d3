// How a path of a comparison stands, and how every format of `advfilter compare` writes it: the
// mark of the tree's lines and the page's rows, the "side" of a csv row, the list of the
// document. Bits, so that an occurrence of the page holds the marks of the paths that end there.
#pragma once

#include <cstdint>
#include <string_view>

namespace advfilter_cli {

enum class Mark : std::uint8_t {
  kNone = 0,
  kSame = 1,
  kOnlyLeft = 2,
  kOnlyRight = 4,
  kChanged = 8,
  kMoved = 16,
};

// The marks of a comparison's paths in the order of the document's lists.
inline constexpr Mark kDifferenceMarks[] = {Mark::kOnlyLeft, Mark::kOnlyRight, Mark::kChanged,
                                            Mark::kMoved};

// The tree's mark: '-', '+', '~', '>', or a blank for the same.
inline char MarkSymbol(Mark mark) {
  switch (mark) {
    case Mark::kOnlyLeft:
      return '-';
    case Mark::kOnlyRight:
      return '+';
    case Mark::kChanged:
      return '~';
    case Mark::kMoved:
      return '>';
    default:
      return ' ';
  }
}

// The first column "side" of a comparison's csv.
inline std::string_view MarkSide(Mark mark) {
  switch (mark) {
    case Mark::kOnlyLeft:
      return "left";
    case Mark::kOnlyRight:
      return "right";
    case Mark::kChanged:
      return "changed";
    case Mark::kMoved:
      return "moved";
    default:
      return "same";
  }
}

// The member of the comparison document that lists the paths so marked (the same paths, with
// --same, under "same_paths" beside the count "same").
inline std::string_view MarkList(Mark mark) {
  switch (mark) {
    case Mark::kOnlyLeft:
      return "only_left";
    case Mark::kOnlyRight:
      return "only_right";
    case Mark::kChanged:
      return "changed";
    case Mark::kMoved:
      return "moved";
    default:
      return "same_paths";
  }
}

// The legend of the marks, as the tree prints it under its lines.
inline constexpr std::string_view kMarkLegend =
    "marks: - left only, + right only, ~ changed, > moved, blank the same";

}  // namespace advfilter_cli
