#pragma once
// Input scripts for the input layer's script source: a text file of timed control values, one
// per line, times in seconds since the stage began:
//
//   # time  control      value
//   0.5     MoveZ        1        an axis keeps its value until the next line for it
//   2.0     ButtonJump            a button without a value is pressed for one frame
//   3.0     ButtonAttack 1        ... with 1 it is held, with 0 released
//
// Blank lines and lines starting with '#' are skipped.
#include <string>
#include <vector>

struct InputScriptLine {
  double time = 0;
  std::string control;
  bool has_value = false;
  float value = 0;
};

class InputScript {
 public:
  /// Reads a script; false with `error` naming the line when it is malformed.
  bool Load(const std::string& path, std::string* error);
  /// Feeds every line due by `seconds` to the input layer (buttons pressed for one frame are
  /// released on the next call).
  void Apply(double seconds);
  bool Done() const { return next_ >= lines_.size(); }

 private:
  std::vector<InputScriptLine> lines_;
  std::vector<std::string> tapped_;
  size_t next_ = 0;
};
