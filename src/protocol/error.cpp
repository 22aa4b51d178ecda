#include "protocol/error.h"

#include <cstring>

namespace quorrin {

ProtocolError ProtocolError::io(int os_error) {
  return Io{fmt::format("{} (os error {})", std::strerror(os_error), os_error)};
}

std::string ProtocolError::text() const {
  struct Text {
    std::string operator()(const Io& e) const { return fmt::format("io: {}", e.text); }
    std::string operator()(const TooLarge& e) const {
      return fmt::format("message of {} bytes is over the limit", e.length);
    }
    std::string operator()(const UnknownKind& e) const {
      return fmt::format("unknown message kind {}", e.kind);
    }
    std::string operator()(const Truncated& e) const {
      return fmt::format("message ends inside {}", e.field);
    }
    std::string operator()(const Invalid& e) const { return e.text; }
  };
  return std::visit(Text{}, v_);
}

}  // namespace quorrin
