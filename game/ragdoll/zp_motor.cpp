/*
 * Gives both scene callbacks empty bodies, so neither call changes anything.
 */
#include "game/ragdoll/zp_motor.h"

void ZPMotor::OnSceneStart() {}

void ZPMotor::OnFrame() {}
