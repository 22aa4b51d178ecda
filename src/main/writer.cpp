#include "main/writer.h"

#include <stdio.h>

namespace quorrin {

void run_writer(Receiver<Outbound> outbox, int fd) {
  // Holding the stdio lock keeps anything else from writing to standard output meanwhile.
  flockfile(stdout);
  {
    OutputStream out(fd);
    while (std::optional<Outbound> message = outbox.recv()) {
      if (write_outbound(out, *message) != 0) break;
    }
  }
  funlockfile(stdout);
}

}  // namespace quorrin
