#pragma once
// The process-wide logging facility. The GPU library and its shader compiler report through
// it; the program installs one sink at start and filters by a maximum level.
#include <string_view>

namespace quorrin::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

std::string_view name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct Metadata {
  Level level;
  std::string_view target;  // where the record comes from, such as "dawn::device"
};

struct Record {
  Metadata metadata;
  std::string_view message;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(const Metadata& metadata) const = 0;
  virtual void log(const Record& record) const = 0;
  virtual void flush() const = 0;
};

// Installs the sink for the life of the process; only the first call succeeds.
bool set_logger(const Logger& logger);
void set_max_level(LevelFilter filter);
LevelFilter max_level();

// Hands a record to the installed sink when its level passes the maximum level.
void emit(Level level, std::string_view target, std::string_view message);

}  // namespace quorrin::log
