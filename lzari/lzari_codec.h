// LZARI codec: LZSS items through the arithmetic coder, behind a 4-byte
// length header.
#pragma once

namespace quorvin::lzari {

// Measures sourceStream, writes the length header and the code stream to
// destinationStream; prints progress and the closing statistics.
void lzariCompress();

// Reads the header and decodes items until the header's length is reached;
// prints progress and the final count.
void lzariExpand();

}  // namespace quorvin::lzari
