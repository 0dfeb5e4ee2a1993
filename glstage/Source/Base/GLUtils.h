#pragma once
// Engine utilities: powers of two, whole-file byte texts, the square-root byte table.
#include <cstdint>
#include <string>

/// The smallest power of two >= n, starting from 1 (1 for n <= 1). Asserts that the result fits in
/// 32 bits (n at most 2^30).
int32_t NextPowerOfTwo(int32_t n);
/// Creates or truncates the file and writes the bytes (nothing more when empty).
void WriteTextFile(const std::string& fileName, const std::string& bytes);
/// All bytes of an existing file, opened for shared reading; the empty string when it does not exist.
std::string ReadTextFile(const std::string& fileName);
/// The size in bytes of an existing file, else 0.
int64_t FileSizeOf(const std::string& fileName);
/// 256 entries: entry i = trunc(single(√(i/255)·255)). Built on first use, without a lock.
const uint8_t* SqrtByteTable();
