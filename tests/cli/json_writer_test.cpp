// The streamed result document: byte for byte the text that PrettyJson (indented) and
// boost::json::serialize (compact) make of the same document in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cli/output/formats.h"
#include "cli/output/json_writer.h"
#include "cli/output/result_document.h"
#include "cli/pretty_json.h"

namespace {

namespace json = boost::json;
using advfilter_cli::JsonWriter;
using advfilter_cli::OutputSink;
using advfilter_cli::ResultDocument;

// What `write` sends through a sink, read back from a temporary file.
template <class F>
std::string Written(F&& write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  {
    OutputSink sink(fileno(file));
    write(sink);
    EXPECT_TRUE(sink.Flush());
  }
  std::string text;
  std::rewind(file);
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

std::string Streamed(const json::value& v, bool pretty) {
  return Written([&](OutputSink& sink) {
    JsonWriter w(sink, pretty);
    w.Value(v);
  });
}

// Standard output that is a pipe is widened as far as the system lets it (so that the writer
// and its reader take turns less often), and the reader gets every byte, in order.
TEST(OutputSinkTest, APipeIsWidenedAndGetsEveryByte) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  std::string sent;
  for (int i = 0; sent.size() < (std::size_t{5} << 20); ++i) sent += std::to_string(i) + ',';
  {
    OutputSink sink(fds[1]);
    long most = 1 << 20;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
    EXPECT_GE(::fcntl(fds[1], F_GETPIPE_SZ), std::min(most, 1L << 20));
    for (std::size_t at = 0; at < sent.size(); at += 1000) sink.Write(sent.substr(at, 1000));
    EXPECT_TRUE(sink.Flush());
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(got == sent) << got.size() << " bytes of " << sent.size();
}

TEST(JsonWriter, SameBytesAsTheDocumentInMemory) {
  // Every ASCII character but DEL, and characters of two, three and four bytes.
  std::string everyByte;
  for (int c = 1; c < 127; ++c) everyByte.push_back(static_cast<char>(c));
  everyByte += "\u00e9\u00a0\u20ac\U0001F600";
  const json::value value = {
      {"plain", "text"},
      {everyByte, everyByte},
      {"empty object", json::object()},
      {"empty array", json::array()},
      {"nested", {{"a", json::array{1, -2, json::array(), json::object()}}, {"b", nullptr}}},
      {"numbers",
       json::array{0, -9223372036854775807LL - 1, 18446744073709551615ULL, 0.1, -0.0, 1e300, 2.5}},
      {"booleans", json::array{true, false}},
  };
  EXPECT_EQ(Streamed(value, true), advfilter_cli::PrettyJson(value));
  EXPECT_EQ(Streamed(value, false), json::serialize(value));
  EXPECT_EQ(Streamed(json::array(), true), "[]");

  // Each ASCII character at each place of a longer text: plain runs are copied by words of
  // eight bytes, and a character that needs escaping may fall anywhere in one.
  for (int c = 1; c < 127; ++c) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string text(24, 'x');
      text[at] = static_cast<char>(c);
      ASSERT_EQ(Streamed(json::string(text), false), json::serialize(json::string(text)))
          << c << " at " << at;
    }
  }
}

TEST(JsonWriter, ResultDocumentWithIdentifiersAndPaths) {
  const VakPLMID a = VakPLMID::FromPhysicalId("A\"1", "VPMReference", "Line\nbreak");
  const VakPLMID b = VakPLMID::FromPhysicalId("B", "", "");
  const VakPLMID composite = VakPLMID::Composite({"X", "Y", "Z"});
  // Attributes asked: plain texts (written in one piece), none, and texts to escape.
  VakPLMIDAttributes given;
  given.Add("material", "Steel");
  given.Add("revision", "B");
  const VakPLMID c = VakPLMID::FromPhysicalId("C", "Part", "Fork", given);
  const VakPLMID d = VakPLMID::FromPhysicalId("D", "Part", "Bare", VakPLMIDAttributes());
  given.Clear();
  given.Add("note", "\"quoted\"\n");
  const VakPLMID e = VakPLMID::FromPhysicalId("E\"", "Part", "Odd", given);
  VakListValVakPLMID roots;
  roots.Append(a);
  roots.Append(VakPLMID_Null);
  roots.Append(composite);
  roots.Append(c);
  roots.Append(d);
  roots.Append(e);
  VakPathsArray paths;
  // Enough paths for the document to pass through the sink's buffer several times.
  for (int i = 0; i < 20000; ++i) {
    VakListValVakPLMID path;
    path.Append(a);
    path.Append(i % 2 ? b : composite);
    if (i % 3 == 0) path.Append(i % 2 ? c : d);
    paths.Append(path);
  }
  paths.Append(VakListValVakPLMID());
  ResultDocument doc(-2147467259);
  doc.PutIdentifiers("roots", roots);
  doc.PutIdentifier("root", VakPLMID_Null);
  doc.PutIdentifier("first", a);
  doc.PutPaths("paths", paths);
  doc.PutIdentifiers("opened", std::vector<VakPLMID>{b});
  doc.Put("infos", json::object{{"title", "T"}, {"n", 1.5}});
  doc.PutExchanges({});

  const json::object inMemory = doc.Json();
  const std::string pretty =
      Written([&](OutputSink& s) { advfilter_cli::WriteInFormat(doc, "json", s); });
  EXPECT_GT(pretty.size(), std::size_t{2} << 20);
  EXPECT_TRUE(pretty == advfilter_cli::PrettyJson(inMemory) + "\n");
  const std::string compact =
      Written([&](OutputSink& s) { advfilter_cli::WriteInFormat(doc, "compact", s); });
  EXPECT_TRUE(compact == json::serialize(inMemory) + "\n");
  EXPECT_EQ(inMemory.at("roots").at(2).at("physicalid"), "X/Y/Z");
  EXPECT_EQ(json::serialize(inMemory.at("roots").at(3).at("attributes")),
            R"({"material":"Steel","revision":"B"})");
  EXPECT_EQ(inMemory.at("roots").at(4).at("attributes"), json::object());
  EXPECT_FALSE(inMemory.at("roots").at(0).as_object().contains("attributes"));
}

// Whatever bytes a server or a command line gave, the document is UTF-8 JSON: each invalid
// sequence is one U+FFFD, and no control character is left raw (DEL, the C1 characters and the
// line and paragraph separators are escaped too, as JSON allows).
TEST(JsonWriter, AnyBytesMakeUtf8JsonWithoutRawControls) {
  struct Case {
    std::string in;
    std::string out;  // the JSON text written for it
  };
  const Case cases[] = {
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"cut \xe2\x82", "\"cut \xef\xbf\xbd\""},                      // a 3-byte character cut short
      {"\xf0\x9f\x98", "\"\xef\xbf\xbd\""},                          // a 4-byte one
      {"\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // bytes that begin nothing
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // an overlong '/'
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"a\x1b[31mb\x07", "\"a\\u001b[31mb\\u0007\""},
      {"\x7f\xc2\x9b\xe2\x80\xa8", "\"\\u007f\\u009b\\u2028\""},
      {std::string("nul\0in", 6), "\"nul\\u0000in\""},
      {"01234567\x7f"
       "89abcdef\xc3\xa9\xff",
       "\"01234567\\u007f"
       "89abcdef\xc3\xa9\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    const std::string text = Streamed(json::string(c.in), false);
    EXPECT_EQ(text, c.out) << c.in;
    boost::system::error_code ec;
    json::parse(text, ec);  // Boost.JSON refuses invalid UTF-8
    EXPECT_FALSE(ec) << c.in;
  }

  // Keys, identifiers and the exchanges' texts alike.
  ResultDocument doc(-1);
  doc.PutIdentifier("root", VakPLMID::FromPhysicalId("P\xff", "T\xc3", "N\n\x1b"));
  doc.Put("k\xfe", json::string("v\xe2\x82"));
  vakhost::HttpExchange e;
  e.method = "GET";
  e.url = "http://h/\xff";
  e.bodyStart = std::string("{\"error\":\"cut \xe2\x82", 15);
  doc.PutExchanges({e});
  for (const char* format : {"json", "compact", "jsonl", "count"}) {
    const std::string text =
        Written([&](OutputSink& s) { advfilter_cli::WriteInFormat(doc, format, s); });
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << format;
    // The indented document spans lines; the others are one JSON value a line.
    std::vector<std::string> values{text};
    if (std::string_view(format) != "json") {
      values.clear();
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) values.push_back(line);
    }
    for (const std::string& value : values) {
      boost::system::error_code ec;
      json::parse(value, ec);
      EXPECT_FALSE(ec) << format << ": " << value;
    }
  }
}

// Paths that name the instances between their objects keep those apart in the graph.
TEST(DotFormat, InstancesLabelTheEdges) {
  const VakPLMID root = VakPLMID::FromPhysicalId("R", "VPMReference", "Root");
  const VakPLMID part = VakPLMID::FromPhysicalId("P", "VPMReference", "Part");
  const VakPLMID first = VakPLMID::FromPhysicalId("I1", "VPMInstance", "Part.1");
  const VakPLMID second = VakPLMID::FromPhysicalId("I2", "VPMInstance", "Part.2");
  VakPathsArray paths;
  for (const VakPLMID* instance : {&first, &second, &first}) {
    VakListValVakPLMID path;
    path.Append(root);
    path.Append(*instance);
    path.Append(part);
    paths.Append(path);
  }
  ResultDocument doc(0);
  doc.PutPaths("paths", paths);
  const std::string dot =
      Written([&](OutputSink& s) { advfilter_cli::WriteInFormat(doc, "dot", s); });
  EXPECT_EQ(dot,
            "digraph advfilter {\n"
            "  rankdir=LR;\n"
            "  node [shape=box];\n"
            "  \"R\" [label=\"Root\\nVPMReference\"];\n"
            "  \"P\" [label=\"Part\\nVPMReference\"];\n"
            "  \"R\" -> \"P\" [label=\"Part.1\\n2 paths\"];\n"
            "  \"R\" -> \"P\" [label=\"Part.2\"];\n"
            "}\n");
}

}  // namespace
