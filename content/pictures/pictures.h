#pragma once
// The game's own pictures, drawn by our generators: the flags of the four regions and the nine
// languages (each language's flag with a "<code>_gray" twin), and the screens' icons
// ("status_light", "check", "checkbox", "spinner"). Register adds them to the screen toolkit's
// picture registry, where they are drawn on the first lookup.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/material.h"

namespace content::pictures {

/// Adds the game's pictures to the registry (zp::ui::Pictures); calling it again changes nothing.
void Register();

/// Names of the flags: the four regions and the nine languages (codes shared between them name
/// one flag).
const std::vector<std::string>& FlagCodes();
/// The nine language codes, each of which also has a "<code>_gray" flag.
const std::vector<std::string>& LanguageCodes();

/// The flag of a code drawn at w x h pixels; null for an unknown code.
std::shared_ptr<zp::Texture> Flag(const std::string& code, int w, int h);

}  // namespace content::pictures
