// A SEED context made from its codes and key, and a whole message run
// through init / updates / final, for the SEED engine's test programs.
#ifndef TESTS_CRYPTO_SEED_MESSAGE_H
#define TESTS_CRYPTO_SEED_MESSAGE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "authlink/crypto/seed.h"

namespace authlink_test {

using Bytes = std::vector<unsigned char>;

inline authlink::SeedAlgInfo MakeContext(std::uint32_t mode, std::uint32_t padding,
                                         const Bytes& key, const unsigned char* iv = nullptr) {
  authlink::SeedAlgInfo info;
  std::memset(&info, 0, sizeof info);
  authlink::SetSeedAlgInfo(mode, padding, iv, &info);
  EXPECT_EQ(authlink::SEED_KeySchedule(key.data(), static_cast<std::uint32_t>(key.size()), &info),
            authlink::SEED_OK);
  return info;
}

// Runs a whole message through init / updates at the given split points /
// final. Returns the result code of the first failing call.
inline int RunMessage(authlink::SeedAlgInfo* info, bool encrypt, const Bytes& in,
                      const std::vector<std::size_t>& cuts, Bytes* out) {
  auto update = encrypt ? authlink::SEED_EncUpdate : authlink::SEED_DecUpdate;
  auto finish = encrypt ? authlink::SEED_EncFinal : authlink::SEED_DecFinal;
  out->assign(in.size() + 32, 0);
  std::uint32_t produced = 0;
  (encrypt ? authlink::SEED_EncInit : authlink::SEED_DecInit)(info);
  std::size_t from = 0;
  std::vector<std::size_t> points = cuts;
  points.push_back(in.size());
  for (std::size_t to : points) {
    Bytes piece(in.begin() + static_cast<long>(from), in.begin() + static_cast<long>(to));
    std::uint32_t n = 0;
    const int rc = update(info, piece.data(), static_cast<std::uint32_t>(piece.size()),
                          out->data() + produced, &n);
    if (rc != authlink::SEED_OK) return rc;
    produced += n;
    from = to;
  }
  std::uint32_t n = 0;
  const int rc = finish(info, out->data() + produced, &n);
  if (rc != authlink::SEED_OK) return rc;
  out->resize(produced + n);
  return authlink::SEED_OK;
}

inline int RunMessage(authlink::SeedAlgInfo* info, bool encrypt, const Bytes& in, Bytes* out) {
  return RunMessage(info, encrypt, in, {}, out);
}

}  // namespace authlink_test

#endif
