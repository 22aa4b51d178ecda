#include "main/reader.h"

#include "protocol/framing.h"

namespace quorrin {

void run_reader(Sender<FromHost> inbox, int fd) {
  InputStream in(fd);
  for (;;) {
    ReadOutcome<Inbound> read = read_message(in);
    if (auto* message = std::get_if<Inbound>(&read)) {
      if (!inbox.send(std::move(*message))) return;  // the loop has ended
    } else if (std::holds_alternative<EndOfInput>(read)) {
      inbox.send(inbound::Quit{});
      return;
    } else {
      inbox.send(std::get<ProtocolError>(std::move(read)));
      return;
    }
  }
}

}  // namespace quorrin
