// LZSS codec of the LZH library: flag-byte groups of literals and matches.
#pragma once

namespace quorvin::lzss {

// Compresses sourceStream into destinationStream; prints progress and, when
// there was input, the closing statistics.
void lzssCompress();

// Expands sourceStream into destinationStream until the input ends. Any
// byte sequence is accepted; nothing is printed.
void lzssExpand();

}  // namespace quorvin::lzss
