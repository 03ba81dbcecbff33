#pragma once
// A component without behaviour that some figure templates carry; nothing refers to it.
#include "engine/core/object.h"

class ZPMotor : public zp::Component {
 public:
  /// Does nothing.
  void OnSceneStart() override;
  /// Does nothing.
  void OnFrame() override;
};
