/*
 * Turns each refused call into one line, which Warn stores and counts in a shared State before
 * handing it to the sink or, with none set, to stderr. Fail shares the formatting but bypasses
 * both State and sink, then ends the process.
 */
#include "engine/core/diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/statics.h"

namespace zp {
namespace {
struct State {
  int count = 0;
  std::string last;
};
State& S() {
  static State s;
  return s;
}
// Kept outside State, so the statics reset, which replaces State whole, leaves an installed sink
// in place.
std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}
std::string Line(const std::string& refused, const std::string& instead) {
  return instead.empty() ? refused : refused + "; " + instead;
}
}  // namespace

ZP_ON_STATICS_RESET(Diagnostics) {
  S() = State();
}

void Diagnostics::Warn(const std::string& refused, const std::string& instead) {
  State& s = S();
  s.last = Line(refused, instead);
  ++s.count;
  if (Sink())
    Sink()(s.last);
  else
    std::fprintf(stderr, "zp: warning: %s\n", s.last.c_str());
}

void Diagnostics::Fail(const std::string& refused, const std::string& instead) {
  std::fprintf(stderr, "zp: error: %s\n", Line(refused, instead).c_str());
  std::fflush(stderr);
  std::abort();
}

int Diagnostics::WarningCount() {
  return S().count;
}

const std::string& Diagnostics::LastWarning() {
  return S().last;
}

void Diagnostics::SetSink(std::function<void(const std::string& line)> sink) {
  Sink() = std::move(sink);
}

}  // namespace zp
