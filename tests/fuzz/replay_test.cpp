// The fuzz corpora replayed: each input of fuzz/corpus/TARGET/ is one test that runs it through
// the target, which aborts on a crash or a broken rule (and the sanitizers report the rest).
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/data/json.h"

namespace {

namespace fs = std::filesystem;

struct Input {
  std::string target;
  fs::path file;
};

void PrintTo(const Input& input, std::ostream* out) {
  *out << input.target << "/" << input.file.filename().string();
}

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  for (const advfilter_fuzz::Registered& r : advfilter_fuzz::Registry()) {
    const fs::path folder = fs::path(ADVFILTER_FUZZ_CORPUS) / r.name;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) inputs.push_back({r.name, f});
  }
  return inputs;
}

std::string TestName(const ::testing::TestParamInfo<Input>& info) {
  std::string name = info.param.target + "_" + info.param.file.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class FuzzReplay : public ::testing::TestWithParam<Input> {};

TEST_P(FuzzReplay, RunsThroughItsTarget) {
  const Input& input = GetParam();
  std::ifstream in(input.file, std::ios::binary);
  ASSERT_TRUE(in) << input.file;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  advfilter_fuzz::Target target = nullptr;
  for (const advfilter_fuzz::Registered& r : advfilter_fuzz::Registry()) {
    if (r.name == input.target) target = r.target;
  }
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzReplay, ::testing::ValuesIn(Inputs()), TestName);

// Found by the json fuzzer (fuzz/corpus/json/regress-number-out-of-range): a number beyond the
// range of a double was read as an infinity and written back as "Infinity", which is not JSON.
TEST(FuzzFound, NumberOutOfRangeIsRefused) {
  for (const char* text : {R"({"a":3e044437015})", R"({"b":-1e400})", R"({"c":[1,2e999]})"}) {
    VakOmxJsonObject parsed;
    EXPECT_LT(parsed.LoadFromString(VakOmxUTF8String(text)), 0) << text;
  }
  const VakOmxJsonArray array{VakUnicodeString("[1e400]")};
  EXPECT_FALSE(array.IsValidJsonArray());
}

// Found by the json fuzzer (fuzz/corpus/json/regress-zero-with-huge-exponent): the parser read a
// zero with a huge exponent as NaN, which then went out as "NaN".
TEST(FuzzFound, ZeroWithAHugeExponentIsZero) {
  VakOmxJsonObject parsed;
  ASSERT_GE(parsed.LoadFromString(VakOmxUTF8String(R"({"a":0e444337015,"b":-0.0e99999})")), 0);
  EXPECT_EQ(parsed.ToString().str(), R"({"a":0E0,"b":-0E0})");
}

}  // namespace
