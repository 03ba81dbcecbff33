#include "content/content.h"

namespace content {

// The figure templates peers may announce; every build holds the same list in the same order.
std::vector<std::string> FigureModelNames() { return {"Bobby", "Chunk", "Stretch"}; }

}  // namespace content
