#pragma once
// The sink installed at start: error and warning records as one line each on standard error.
#include "base/log.h"

namespace quorrin {

class Stderr final : public log::Logger {
 public:
  bool enabled(const log::Metadata& metadata) const override;
  void log(const log::Record& record) const override;
  void flush() const override {}
};

// Installs Stderr and sets the maximum level to Warn.
void install_logger();

}  // namespace quorrin
