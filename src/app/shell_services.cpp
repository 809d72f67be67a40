/*
 * Builds a new vector on each call, placing what sv::core() yields behind the six services named
 * here.
 */
#include "app/shell_services.h"

#include "shell/services/services.h"

namespace kestro::app {

std::vector<shell::Service> shell_services() {
  namespace sv = shell::services;
  std::vector<shell::Service> out = {sv::http(), sv::opener(), sv::dialog(), sv::sql(), sv::updater(), sv::process()};
  for (auto& s : sv::core()) out.push_back(std::move(s));
  return out;
}

}  // namespace kestro::app
