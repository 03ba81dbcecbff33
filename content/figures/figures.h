#pragma once
// The ragdoll figure models, registered as template recipes under their model names.
#include <string>
#include <vector>

#include "content/figures/figure_builder.h"

namespace content {

/// The figure models' designs, in a fixed order.
const std::vector<FigureDesign>& FigureDesigns();
/// The design of a model, or null when no model has the name.
const FigureDesign* FindFigureDesign(const std::string& name);
/// Registers every figure model as a template recipe named after the model.
void RegisterFigures();

}  // namespace content
