#pragma once
// zp-lab ui: shows the screen toolkit's showcase screen in a language, in a window or offscreen.
//   zp-lab ui --language CODE [--size WxH] [--screenshot FILE]
namespace lab {

/// Runs the ui scenario with its own command line (argv[0] is "ui"); returns the exit code.
int RunUi(int argc, char** argv);

}  // namespace lab
