#pragma once
// The writer thread's body: frames each outbound message onto the output, one flush per
// message, until every sender is gone or a write fails.
#include "main/channel.h"
#include "protocol/framing.h"

namespace quorrin {

void run_writer(Receiver<Outbound> outbox, int fd);

}  // namespace quorrin
