#pragma once
// A fresh process state, a preference store in a temp folder, and a way to play the next run.
#include <gtest/gtest.h>

#include "engine/core/statics.h"
#include "engine/platform/prefs.h"
#include "tests/platform/temp_dir.h"

namespace zp::testing {

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    Prefs::Open(dir_.path());
  }
  void TearDown() override { ResetStatics(); }
  /// Ends this "run" (store closed, every static back to its start) and starts the next one.
  void NextRun() {
    ResetStatics();
    Prefs::Open(dir_.path());
  }
  TempDir dir_;
};

}  // namespace zp::testing
