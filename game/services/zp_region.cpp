/*
 * Builds a server region from its code and looks up the localised name shown for it.
 */
#include "game/services/zp_region.h"

#include <utility>

#include "game/services/l10n_manager.h"

ZPRegion::ZPRegion(std::string code) : Code(std::move(code)) {}

ZPRegion::ZPRegion(std::string code, int32_t ping) : Code(std::move(code)), Ping(ping) {}

std::string ZPRegion::DisplayName() const {
  return L10nManager::Get("region_" + Code);
}
