#include "main/logger.h"

#include <fmt/core.h>

#include <cstdio>

namespace quorrin {

bool Stderr::enabled(const log::Metadata& metadata) const {
  return metadata.level == log::Level::Error || metadata.level == log::Level::Warn;
}

void Stderr::log(const log::Record& record) const {
  if (!enabled(record.metadata)) return;
  // One formatted write under the stream's lock, so lines from several threads never mix.
  std::string line = fmt::format("{} {}: {}\n", log::name(record.metadata.level),
                                 record.metadata.target, record.message);
  flockfile(stderr);
  std::fwrite(line.data(), 1, line.size(), stderr);
  funlockfile(stderr);
}

void install_logger() {
  static const Stderr sink;
  if (log::set_logger(sink)) log::set_max_level(log::LevelFilter::Warn);
}

}  // namespace quorrin
