#pragma once
// Registers every scene and template recipe of the game with the engine. Call once at start-up,
// before the first scene loads.
#include <string>
#include <vector>

namespace content {

void RegisterAll();

/// Names of the figure models a player can appear as, in the order peers share.
std::vector<std::string> FigureModelNames();
/// Names of the flag pictures: the four regions, the nine languages and their "_gray" twins.
std::vector<std::string> FlagNames();

}  // namespace content
