#include "base/log.h"

#include <atomic>

namespace quorrin::log {
namespace {

std::atomic<const Logger*> installed{nullptr};
std::atomic<LevelFilter> maximum{LevelFilter::Off};

}  // namespace

std::string_view name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

bool set_logger(const Logger& logger) {
  const Logger* none = nullptr;
  return installed.compare_exchange_strong(none, &logger);
}

void set_max_level(LevelFilter filter) { maximum.store(filter); }

LevelFilter max_level() { return maximum.load(); }

void emit(Level level, std::string_view target, std::string_view message) {
  if (static_cast<int>(level) > static_cast<int>(max_level())) return;
  const Logger* logger = installed.load();
  if (logger == nullptr) return;
  const Metadata metadata{level, target};
  if (logger->enabled(metadata)) logger->log(Record{metadata, message});
}

}  // namespace quorrin::log
