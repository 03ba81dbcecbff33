#pragma once
// Refusals that speak. When the engine declines a call it cannot carry out (a parent change that
// would make a cycle, a scene load asked for from a hook, an unknown template name, ...), it says
// so here instead of doing nothing in silence: one line naming what was refused and what to do
// instead, written to stderr and counted, so a test can assert that a call was refused.
//
//   Diagnostics::Warn("SetParent(\"hand\" -> \"arm\") refused: \"arm\" is below \"hand\"",
//                     "move \"arm\" out first, or parent \"hand\" elsewhere");
//   // zp: warning: SetParent("hand" -> "arm") refused: "arm" is below "hand"; move "arm" ...
#include <functional>
#include <string>

namespace zp {

struct Diagnostics {
  /// Reports a refused call: `refused` says what was refused and why, `instead` what to do
  /// instead. Writes "zp: warning: <refused>; <instead>" to the sink and counts it.
  static void Warn(const std::string& refused, const std::string& instead);
  /// Reports a call that cannot go on at all (an empty handle dereferenced), then aborts.
  [[noreturn]] static void Fail(const std::string& refused, const std::string& instead);
  /// Warnings since start-up or the last statics reset.
  static int WarningCount();
  /// The text of the last warning ("" when there was none).
  static const std::string& LastWarning();
  /// Where warnings go (tests keep them quiet); null restores stderr. Survives statics resets.
  static void SetSink(std::function<void(const std::string& line)> sink);
};

}  // namespace zp
