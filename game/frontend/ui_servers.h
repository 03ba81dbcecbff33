#pragma once
// The server region picker: one cell per supported region with its flag, localised name and
// measured ping; the current region is marked, a click moves the mark, confirm keeps the region
// or hands the change to the lobby screen.
#include <optional>
#include <vector>

#include "engine/core/handle.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "game/presentation/ui_base.h"
#include "game/services/zp_region.h"

class UIServersCell : public zp::Component {
 public:
  // Authored.
  zp::ui::Image* ImageFlag = nullptr;
  zp::ui::Text* TextName = nullptr;
  zp::ui::Text* TextPing = nullptr;
  zp::ui::Image* ImageChecked = nullptr;
  std::optional<ZPRegion> CellRegion;

  bool Highlighted() const;
  void SetHighlighted(bool on);
  void SetRegion(const ZPRegion& region);
  /// Shows a ping in milliseconds ("--" while unmeasured).
  void SetPing(int32_t ping_ms);
  void OnCellClicked();
};

class UIServers : public UIBase {
 public:
  // Authored.
  std::vector<UIServersCell*> ServerCells;
  zp::ui::Text* TextTitle = nullptr;
  zp::ui::Button* ButtonConfirm = nullptr;
  zp::ui::Text* TextButtonConfirm = nullptr;
  static zp::Ref<UIServers> Instance;

  void RefreshAllRegions();
  /// Ping labels from the last measurement (the stored pings until one arrives).
  void RefreshPings();
  void OnServerCellClicked(UIServersCell* cell);
  void OnButtonConfirm();
  void OnButtonClose();

 protected:
  void OnAwake() override;
  void DoBeforeShown() override;
  void OnUpdate() override;

 private:
  std::vector<int32_t> _pings_seen;
  bool _measuring = false;
};
