#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qtx {

// SHA-256 as FIPS 180-4 defines it, written here rather than taken from a crypto library:
// the engine needs only this one digest, for the provenance of a report, and no library
// already in the build gives it.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  // The digest of everything updated so far; the object is not to be updated after.
  std::array<std::uint8_t, 32> Finish();

 private:
  // Blocks of 64 bytes in turn.
  void Compress(const std::uint8_t* blocks, std::size_t count);
  // FIPS 180-4's rounds as written there, where the processor has no SHA instructions.
  void CompressPortably(const std::uint8_t* block);

 public:
  // For tests: whether digests take the processor's SHA instructions, and a digest that
  // does not.
  static bool UsesShaInstructions();
  static std::array<std::uint8_t, 32> PortableDigest(const void* data, std::size_t size);

 private:
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// The digest as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string HexDigest(const std::array<std::uint8_t, 32>& digest);

// The digest of a file's bytes; a failure to read it is an UnexpectedFailure naming the path.
std::string Sha256OfFile(const std::string& path);

}  // namespace qtx
