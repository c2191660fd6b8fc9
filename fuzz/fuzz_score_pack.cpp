// Any bytes as the text a table script left in nvS14-nvS16 (joined): Base64
// decoding and both score forms refuse or accept it without fault; what is
// accepted packs and unpacks back to the same values, and decoded bytes
// encode and decode back to themselves.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "elements/score_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);

  std::vector<uint8_t> bytes;
  if (scorepack::Base64Decode(text, &bytes)) {
    if (bytes.size() != text.size() * 3 / 4) __builtin_trap();
    std::vector<uint8_t> again;
    if (!scorepack::Base64Decode(scorepack::Base64Encode(bytes.data(), bytes.size()), &again) || again != bytes)
      __builtin_trap();
  }

  // The packed form: the text as given, and with "@" in front.
  for (const std::string& candidate : {text, "@" + text}) {
    std::array<uint64_t, scorepack::kPackedValues> values{};
    if (!scorepack::Unpack(candidate, &values)) continue;
    std::array<int64_t, scorepack::kPackedValues> signed_values{};
    for (int k = 0; k < scorepack::kPackedValues; ++k) {
      if (values[k] > scorepack::Mask(scorepack::kFieldBits)) __builtin_trap();
      signed_values[k] = int64_t(values[k]);
    }
    const std::string packed = scorepack::Pack(signed_values);
    std::array<uint64_t, scorepack::kPackedValues> back{};
    if (packed.size() != scorepack::kTextLength || !scorepack::Unpack(packed, &back) || back != values)
      __builtin_trap();
  }

  std::array<uint64_t, 10> old{};
  if (scorepack::UnpackOld(text, &old))
    for (uint64_t v : old)
      if (v >> 54) __builtin_trap();
  return 0;
}
