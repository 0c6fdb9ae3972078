// Reversal messages written out from the message layouts, as the oracle of
// the reversal fuzz targets: what each builder must make from a request and a
// reply (2049-byte buffers), or an empty result where the input lacks what the
// builder reads.
#ifndef MIDDLEWARE_FUZZ_REVERSAL_MODEL_H
#define MIDDLEWARE_FUZZ_REVERSAL_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

// The expected reversal; empty for "no reversal" (result 0). `undecided` is
// set where the builders' documented limits leave the outcome open.
std::string ModelKind1(const unsigned char* request, const unsigned char* reply, int port,
                       bool* undecided);
std::string ModelKind2(const unsigned char* request, const unsigned char* reply);
std::string ModelKind3(const unsigned char* request, const unsigned char* reply);

unsigned Crc16Xmodem(const unsigned char* data, std::size_t length);

// One input of the reversal targets: a flags byte, two bytes giving the
// request's length, the request, then the reply; each is placed in a
// zero-filled 2049-byte heap block of its own, as the driver holds them, and
// out is a sentinel-filled block of the same size.
struct ReversalCase {
  unsigned flags = 0;
  std::vector<unsigned char> request, reply, out;
  std::vector<unsigned char> request_before, reply_before;
};
bool SplitReversalInput(const std::uint8_t* data, std::size_t size, ReversalCase* c);

// What every builder entry must keep to: request and reply unchanged,
// nothing written past the reversal (after 0: nothing at all) and, unless
// the model is undecided, exactly the model's bytes.
void CheckReversal(const ReversalCase& c, int got, const std::string& want, bool undecided);

}  // namespace fuzzing

#endif
