// zp-lab: runs one physics scenario headless in virtual time and prints its measurements as JSON.
//   zp-lab <scenario> [--figures N] [--seconds S] [--seed K] [--model NAME]
#include <CLI/CLI.hpp>
#include <cstdio>

#include "apps/zp-lab/scenarios.h"
#include "apps/zp-lab/screens_scene.h"
#include "apps/zp-lab/ui_scene.h"
#include "apps/zp-lab/view.h"

// Fills lab::Options from the command line, runs one scenario and prints its JSON on stdout. Exit
// code 2 means a --set without '=' or a result that holds an "error" key.
int main(int argc, char** argv) {
  // ui and screens branch off before the CLI11 parser is built and get the rest of the line, with
  // their own word as argv[0].
  if (argc > 1 && std::string(argv[1]) == "ui") return lab::RunUi(argc - 1, argv + 1);
  if (argc > 1 && std::string(argv[1]) == "screens") return lab::RunScreens(argc - 1, argv + 1);
  CLI::App app{"zp-lab: the ragdoll physics bench"};
  lab::Options o;
  app.add_option(
         "scenario", o.scenario,
         "stand, walk, turn, jump, punch, knockdown, getup, car, ball, crowd, course, hexfall, "
         "or live (steer a figure)")
      ->required();
  auto* figures = app.add_option("--figures", o.figures, "crowd: number of figures (24)");
  app.add_option("--seconds", o.seconds, "virtual seconds to run (the scenario's default)");
  app.add_option("--seed", o.seed, "random seed (1)");
  app.add_option("--model", o.model, "figure model (Bobby); crowd also takes \"mixed\"");
  std::vector<std::string> sets;
  app.add_option("--set", sets, "override a controller setting: Field=value (tuning)");
  lab::ViewOptions view;
  lab::AddViewOptions(app, view);
  CLI11_PARSE(app, argc, argv);
  // live has no row in the scenario table, so it is turned into a view option before WantsView is
  // asked.
  if (o.scenario == "live") view.live = true;
  // o.figures is 24 by default, so only the option's count tells a typed 24 from none.
  o.figures_given = figures->count() > 0;
  for (const std::string& s : sets) {
    const auto eq = s.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "--set wants Field=value, got %s\n", s.c_str());
      return 2;
    }
    // The split is at the first '='; a repeated field keeps its last value.
    o.overrides[s.substr(0, eq)] = std::stof(s.substr(eq + 1));
  }
  const nlohmann::json out =
      lab::WantsView(view) ? lab::RunWithView(o, view, nullptr) : lab::Run(o);
  std::printf("%s\n", out.dump().c_str());
  return out.contains("error") ? 2 : 0;
}
