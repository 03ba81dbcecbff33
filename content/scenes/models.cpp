#include "content/content.h"
#include "content/figures/figures.h"

namespace content {

// The figure templates peers may announce; every build holds the same list in the same order.
std::vector<std::string> FigureModelNames() {
  std::vector<std::string> names;
  for (const FigureDesign& d : FigureDesigns()) names.push_back(d.name);
  return names;
}

}  // namespace content
