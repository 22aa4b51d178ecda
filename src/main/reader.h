#pragma once
// The reader thread: decodes standard input into messages for the server loop.
#include <variant>

#include "main/channel.h"
#include "protocol/error.h"
#include "protocol/inbound.h"

namespace quorrin {

// What the reader hands the loop: a decoded message, or the problem that ended the input.
using FromHost = std::variant<Inbound, ProtocolError>;

// Reads messages until the input ends (then sends a Quit, as if the host had), a message is
// malformed (then sends the error) or the loop is gone.
void run_reader(Sender<FromHost> inbox, int fd);

}  // namespace quorrin
