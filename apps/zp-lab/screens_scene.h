#pragma once
// zp-lab screens: shows one of the shared screens in the theme over a stand-in sky and floor, in
// a language, in a window or offscreen.
//   zp-lab screens --screen popup|request|loading|countdown|inputs|fade [--language CODE] [--size
//   WxH]
//                  [--seconds S] [--screenshot FILE]
namespace lab {

/// Runs the screens scenario with its own command line (argv[0] is "screens").
int RunScreens(int argc, char** argv);

}  // namespace lab
