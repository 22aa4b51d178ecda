#include "render/report.h"

#include <fmt/core.h>

namespace quorrin::render {

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string report_line(const Report& r) {
  std::string phases;
  for (const auto& [name, ms] : r.phases.list())
    phases += fmt::format("{}{}:{:.0f}", phases.empty() ? "" : ",", json_text(name), ms);
  return fmt::format(
      "{{\"world\":{},\"adapter\":{},\"width\":{},\"height\":{},\"messages\":{},\"samples\":{},"
      "\"ms_per_sample\":{:.3f},\"device_ms\":{:.0f},\"sync_ms\":{:.0f},\"out\":{},"
      "\"phases_ms\":{{{}}}}}",
      json_text(r.world), json_text(r.adapter), r.width, r.height, r.messages, r.samples,
      r.ms_per_sample, r.device_ms, r.sync_ms, json_text(r.out), phases);
}

}  // namespace quorrin::render
