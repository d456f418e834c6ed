#include "sha256.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "system_file.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QTX_SHA_INSTRUCTIONS 1
#endif

namespace qtx {

namespace {

constexpr std::uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t RotateRight(std::uint32_t word, int bits) {
  return (word >> bits) | (word << (32 - bits));
}

#ifdef QTX_SHA_INSTRUCTIONS
// The processor's SHA extensions do the rounds of two words at a time; they keep the state
// as the pairs ABEF and CDGH. A digest of a large scan then takes a fraction of the time of
// its conversion, beside which it runs.
bool HasShaInstructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && (ebx & (1u << 29)) != 0;
}

// `count` blocks in turn, the state kept in registers from one to the next.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressWithShaInstructions(
    std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

  for (const std::uint8_t* block = blocks; block != blocks + 64 * count; block += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    // words[j % 4] holds the schedule's words 4j to 4j+3; unrolled, so that they stay in
    // registers.
    __m128i words[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      words[j] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * j)), byteOrder);
    }
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
      if (j >= 4) {
        const __m128i partial = _mm_sha256msg1_epu32(words[j & 3], words[(j + 1) & 3]);
        const __m128i sevenBefore = _mm_alignr_epi8(words[(j + 3) & 3], words[(j + 2) & 3], 4);
        words[j & 3] =
            _mm_sha256msg2_epu32(_mm_add_epi32(partial, sevenBefore), words[(j + 3) & 3]);
      }
      __m128i message = _mm_add_epi32(
          words[j & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(RoundConstants + 4 * j)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0e);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  dcba = _mm_blend_epi16(feba, dchg, 0xf0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}
#endif

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Compress(const std::uint8_t* blocks, std::size_t count) {
#ifdef QTX_SHA_INSTRUCTIONS
  static const bool withInstructions = HasShaInstructions();
  if (withInstructions) return CompressWithShaInstructions(state_.data(), blocks, count);
#endif
  for (std::size_t i = 0; i < count; ++i) CompressPortably(blocks + 64 * i);
}

void Sha256::CompressPortably(const std::uint8_t* block) {
  std::uint32_t schedule[64];
  for (int t = 0; t < 16; ++t) {
    schedule[t] = static_cast<std::uint32_t>(block[4 * t]) << 24 |
                  static_cast<std::uint32_t>(block[4 * t + 1]) << 16 |
                  static_cast<std::uint32_t>(block[4 * t + 2]) << 8 |
                  static_cast<std::uint32_t>(block[4 * t + 3]);
  }
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t w15 = schedule[t - 15];
    const std::uint32_t w2 = schedule[t - 2];
    const std::uint32_t sigma0 = RotateRight(w15, 7) ^ RotateRight(w15, 18) ^ (w15 >> 3);
    const std::uint32_t sigma1 = RotateRight(w2, 17) ^ RotateRight(w2, 19) ^ (w2 >> 10);
    schedule[t] = sigma1 + schedule[t - 7] + sigma0 + schedule[t - 16];
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t first = h + sum1 + choose + RoundConstants[t] + schedule[t];
    const std::uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t second = sum0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + first;
    d = c;
    c = b;
    b = a;
    a = first + second;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  totalBytes_ += size;
  if (pendingSize_ > 0) {
    const std::size_t taken = std::min(size, pending_.size() - pendingSize_);
    std::memcpy(pending_.data() + pendingSize_, bytes, taken);
    pendingSize_ += taken;
    bytes += taken;
    size -= taken;
    if (pendingSize_ < pending_.size()) return;
    Compress(pending_.data(), 1);
    pendingSize_ = 0;
  }
  const std::size_t whole = size / 64;
  if (whole > 0) Compress(bytes, whole);
  bytes += 64 * whole;
  size -= 64 * whole;
  std::memcpy(pending_.data(), bytes, size);
  pendingSize_ = size;
}

std::array<std::uint8_t, 32> Sha256::Finish() {
  // A one bit, zeros up to 8 bytes before a block's end, then the length in bits.
  const std::uint64_t bits = totalBytes_ * 8;
  std::uint8_t padding[72] = {0x80};
  const std::size_t zeros = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  for (int i = 0; i < 8; ++i) {
    padding[zeros + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  }
  Update(padding, zeros + 8);
  std::array<std::uint8_t, 32> digest;
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
  }
  return digest;
}

bool Sha256::UsesShaInstructions() {
#ifdef QTX_SHA_INSTRUCTIONS
  return HasShaInstructions();
#else
  return false;
#endif
}

std::array<std::uint8_t, 32> Sha256::PortableDigest(const void* data, std::size_t size) {
  // Whole blocks through the portable rounds, the rest and the padding as Finish pads them.
  Sha256 hash;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t whole = size / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) hash.CompressPortably(bytes + at);
  hash.totalBytes_ = whole;
  std::uint8_t last[64 * 2] = {};
  const std::size_t rest = size - whole;
  std::memcpy(last, bytes + whole, rest);
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  last[rest] = 0x80;
  const std::size_t blocks = rest < 56 ? 1 : 2;
  for (int i = 0; i < 8; ++i) {
    last[blocks * 64 - 1 - static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(bits >> (8 * i));
  }
  for (std::size_t block = 0; block < blocks; ++block) hash.CompressPortably(last + 64 * block);
  std::array<std::uint8_t, 32> digest;
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<std::uint8_t>(hash.state_[i] >> (24 - 8 * j));
    }
  }
  return digest;
}

std::string HexDigest(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : digest) {
    hex += Digits[byte >> 4];
    hex += Digits[byte & 0xf];
  }
  return hex;
}

std::string Sha256OfFile(const std::string& path) {
  SystemFile file;
  file.OpenForReading(path);
  Sha256 hash;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t read = file.Read(buffer.data(), buffer.size());
    if (read == 0) break;
    hash.Update(buffer.data(), read);
  }
  file.Close();
  return HexDigest(hash.Finish());
}

}  // namespace qtx
