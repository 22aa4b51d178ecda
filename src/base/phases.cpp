#include "base/phases.h"

#include <algorithm>

namespace quorrin {

void Phases::add(std::string_view name, double ms) {
  auto found = std::find_if(list_.begin(), list_.end(),
                            [&](const auto& phase) { return phase.first == name; });
  if (found == list_.end())
    list_.emplace_back(std::string(name), ms);
  else
    found->second += ms;
}

}  // namespace quorrin
