#pragma once
// The decoders of the individual message kinds, each reading its fields from the cursor in
// wire order. `decode` picks one and then insists that the payload has been read to its end.
#include "protocol/cursor.h"
#include "protocol/inbound.h"

namespace quorrin::decoders {

// With `coloured` (kind 19), flag bit 2 announces vertex colours; kind 2 ignores it.
Decoded<Inbound> mesh(Cursor& cursor, bool coloured);
Decoded<Inbound> texture(Cursor& cursor);
Decoded<Inbound> instances(Cursor& cursor);
Decoded<Inbound> material_short(Cursor& cursor);
Decoded<Inbound> material_full(Cursor& cursor);
Decoded<Inbound> lights(Cursor& cursor, bool full);
Decoded<Inbound> camera(Cursor& cursor);
Decoded<Inbound> lens(Cursor& cursor);
Decoded<Inbound> environment(Cursor& cursor);
Decoded<Inbound> view(Cursor& cursor);
Decoded<Inbound> settings(Cursor& cursor, bool full);

}  // namespace quorrin::decoders
