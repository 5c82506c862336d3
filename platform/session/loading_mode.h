// Loading-mode rules: how much of each opened object is loaded into the session.
#pragma once

// The predefined modes.
enum PredifinedLoadMode : int {
  VakOmbLoadModeDefault = 1,        // objects with their representations, 3D included
  VakOmbLoadModeRepsWithout3D = 7,  // representations opened without their 3D data
};

class VakOmbLoadingModeRuleSet {
 public:
  VakOmbLoadingModeRuleSet() = default;
  // Replaces the rules by those of a predefined mode. A value that names no predefined mode is
  // refused (negative status) and leaves the rules as they were.
  int ApplyPredefinedRules(PredifinedLoadMode mode);
  // The mode of the rules; the default mode until a predefined mode is applied.
  PredifinedLoadMode Mode() const { return mode_; }

 private:
  PredifinedLoadMode mode_ = VakOmbLoadModeDefault;
};
