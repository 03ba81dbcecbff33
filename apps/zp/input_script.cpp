/*
 * Turns a text file of timed control values into script input. Load parses the lines and sorts
 * them by time, and Apply moves a cursor through them as the clock passes each one. The cursor
 * only moves forward, so Apply expects rising times; a successful Load rewinds it.
 */
#include "apps/zp/input_script.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/input/input.h"

bool InputScript::Load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read input script " + path;
    return false;
  }
  lines_.clear();
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    std::istringstream fields(text);
    InputScriptLine line;
    if (!(fields >> line.time)) {
      std::string first;
      std::istringstream again(text);
      if (!(again >> first) || first[0] == '#') continue;
      *error = path + ":" + std::to_string(number) + ": expected a time in seconds";
      return false;
    }
    if (!(fields >> line.control)) {
      *error = path + ":" + std::to_string(number) + ": expected a control name";
      return false;
    }
    if (fields >> line.value) line.has_value = true;
    lines_.push_back(line);
  }
  // The sort is stable, so lines with equal times act in file order, such as a press and then a
  // release both at 2.0.
  std::stable_sort(lines_.begin(), lines_.end(),
                   [](const auto& a, const auto& b) { return a.time < b.time; });
  next_ = 0;
  return true;
}

void InputScript::Apply(double seconds) {
  // Releasing first lets a button tapped in the last call and due again now end up pressed.
  for (const std::string& b : tapped_) zp::Input::ReleaseScriptButton(b);
  tapped_.clear();
  for (; next_ < lines_.size() && lines_[next_].time <= seconds; ++next_) {
    const InputScriptLine& l = lines_[next_];
    bool button = l.control.rfind("Button", 0) == 0;
    // An axis line without a value sets 0, the field's default.
    if (!button) {
      zp::Input::SetScriptAxis(l.control, l.value);
    } else if (!l.has_value) {
      zp::Input::PressScriptButton(l.control);
      tapped_.push_back(l.control);
    } else if (l.value != 0) {
      zp::Input::PressScriptButton(l.control);
    } else {
      zp::Input::ReleaseScriptButton(l.control);
    }
  }
}
