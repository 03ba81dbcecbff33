#pragma once
#include <string>
namespace audiomix {
bool RenderAndReport(const std::string& wav_path);
}
