// SPDX-License-Identifier: Apache-2.0
// Making the large Packet_References cache files.
#include "packet_cache_maker.h"

#include <cstdint>
#include <cstdio>

namespace {

// A linear congruential sequence over 64 bits with a fixed starting state, so every file comes out
// byte for byte the same; next returns the state without its 17 low bits.
class Sequence {
 public:
  uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 17;
  }
  // Each digit is the low four bits of a fresh next(), so 32 digits take 32 steps; out needs
  // digits plus one bytes for the terminator.
  void hex(char* out, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < digits; ++i) out[i] = kDigits[next() & 15];
    out[digits] = '\0';
  }

 private:
  uint64_t state_ = 0x4b56u;
};

// Months here are 28 days (2419200 seconds) and wrap after 12; e.g. 1000000 seconds gives month 1,
// day 12, 13:46:40.
void writeTime(std::FILE* file, uint64_t seconds) {
  std::fprintf(file, "2024-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(seconds / 2419200 % 12 + 1),
               static_cast<int>(seconds / 86400 % 28 + 1), static_cast<int>(seconds / 3600 % 24),
               static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

// One long row; columns in file order, widths 1023 1023 5 32 256 12 64 50 50 50
// 1023 256.
void writeLongRow(std::FILE* file, Sequence& sequence, long row) {
  // Pool is 0 to 31; segments hold 512 rows each, so row 1025 falls in segment 2.
  int pool = static_cast<int>(sequence.next() % 32);
  long segment = row / 512;
  char uuid[33];
  char digest[65];
  sequence.hex(uuid, 32);
  sequence.hex(digest, 64);
  std::fprintf(file, "/korvane/store/pool%02d/segment/%06ld/packet-%010ld.pkt;", pool, segment, row);
  std::fprintf(file, "/korvane/index/pool%02d/segment/%06ld/packet-%010ld.idx;", pool, segment, row);
  std::fprintf(file, "%05d;%s;", static_cast<int>(sequence.next() % 100000), uuid);
  // Rows 0, 16, 32 and so on get the text with <, >, & and quotes.
  if (row % 16 == 0) {
    std::fprintf(file, "retention <%dd> & \"legal hold\" on pool%02d;", static_cast<int>(sequence.next() % 400), pool);
  } else {
    std::fprintf(file, "capture of interface eth%d on collector node-%02d, replica set %d;",
                 static_cast<int>(sequence.next() % 4), pool, static_cast<int>(sequence.next() % 9));
  }
  std::fprintf(file, "%llu;%s;", static_cast<unsigned long long>(sequence.next() % 1000000000000ULL), digest);
  // Row starts are 7 seconds apart from 1000000; the other two times are a minute and a day later.
  uint64_t start = 1000000 + static_cast<uint64_t>(row) * 7;
  writeTime(file, start);
  std::fputc(';', file);
  writeTime(file, start + 60);
  std::fputc(';', file);
  writeTime(file, start + 86400);
  std::fprintf(file, ";tier=warm,codec=zstd,owner=ops-team-%02d,site=dc%d,rack=r%02d,chassis=c%d,blade=b%02d,"
                     "checksum=verified,encryption=aes256,compression-ratio=%d.%02d;",
               pool, static_cast<int>(sequence.next() % 4), static_cast<int>(sequence.next() % 40),
               static_cast<int>(sequence.next() % 8), static_cast<int>(sequence.next() % 16),
               static_cast<int>(sequence.next() % 9 + 1), static_cast<int>(sequence.next() % 100));
  // The label repeats the uuid's last 8 digits and the row number.
  std::fprintf(file, "label-%s-%ld\n", uuid + 24, row);
}

// One short row of plain fields: short paths, a status, a digest, counts.
void writeShortRow(std::FILE* file, Sequence& sequence, long row) {
  int pool = static_cast<int>(sequence.next() % 32);
  char uuid[33];
  char digest[17];
  sequence.hex(uuid, 32);
  sequence.hex(digest, 16);
  std::fprintf(file, "/pkt/%02d/%010ld;/idx/%02d/%010ld;%05d;%s;eth%d;%llu;%s;warm;zstd;dc%d;r%02d;ops%02d\n", pool, row,
               pool, row, static_cast<int>(sequence.next() % 100000), uuid, static_cast<int>(sequence.next() % 4),
               static_cast<unsigned long long>(sequence.next() % 1000000000000ULL), digest,
               static_cast<int>(sequence.next() % 4), static_cast<int>(sequence.next() % 40), pool);
}

}  // namespace

long long writePacketReferencesCache(const std::string& path, RowShape shape, long long targetBytes, long* rows) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return -1;
  Sequence sequence;
  long row = 0;
  // The size is checked before each row, so the file ends on a whole row and passes targetBytes by
  // less than one row.
  for (; std::ftell(file) < targetBytes; ++row) {
    if (shape == RowShape::kLong) {
      writeLongRow(file, sequence, row);
    } else {
      writeShortRow(file, sequence, row);
    }
  }
  *rows = row;
  long long size = std::ftell(file);
  // A failing close, such as a failed final flush, turns the size into -1; *rows is set either
  // way.
  return std::fclose(file) == 0 ? size : -1;
}
